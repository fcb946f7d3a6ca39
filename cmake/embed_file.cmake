# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAME=name -P embed_file.cmake
# Writes a C++ source that holds the bytes of INPUT as `NAMESPACE::NAME` (a std::span<const unsigned char>).
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Generated from ${INPUT} by cmake/embed_file.cmake.
#include <span>

namespace ${NAMESPACE} {
namespace {
const unsigned char bytes[] = {
${bytes}
};
} // namespace

extern const std::span<const unsigned char> ${NAME}{bytes};

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
