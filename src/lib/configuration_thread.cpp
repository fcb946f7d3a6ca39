/*
 * Runs a piece of start-up code on its own thread with a stack of configuration_thread_stack_bytes
 * and waits for it to finish. An exception escaping the code writes an error line and ends the
 * process with exit code 101.
 */
#include "lib/configuration_thread.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>

#include "framework/runtime/error_line.hpp"

namespace varnu {

namespace {

constexpr int fatal_exit_code = 101;

[[noreturn]] void fatal(const std::string& message) {
    trellis::write_error_line(message);
    // std::_Exit ends the process at once, without running destructors or atexit handlers.
    std::_Exit(fatal_exit_code);
}

void* configuration_thread_main(void* argument) {
    // argument points at the caller's body, which stays alive because run_on_configuration_thread
    // joins before returning.
    auto& body = *static_cast<std::move_only_function<void()>*>(argument);
    try {
        body();
    } catch (const std::exception& error) {
        fatal(std::string{"the generated application context panicked during creation: "} + error.what());
    } catch (...) {
        fatal("the generated application context panicked during creation");
    }
    return nullptr;
}

} // namespace

void run_on_configuration_thread(std::move_only_function<void()> body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, configuration_thread_stack_bytes);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, configuration_thread_main, &body);
    }
    // The attributes can be destroyed once pthread_create has returned; the thread keeps its stack
    // size.
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fatal(std::string{"unable to create thread with 8MiB stack: "} + std::strerror(error));
    }
    pthread_join(thread, nullptr);
}

} // namespace varnu
