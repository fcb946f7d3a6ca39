// Posts the loudest sample of each block it hears; outputs silence.
registerProcessor(
  "peak",
  class extends AudioWorkletProcessor {
    process(inputs) {
      let peak = 0;
      for (const channel of inputs[0] || []) {
        for (const sample of channel) {
          peak = Math.max(peak, Math.abs(sample));
        }
      }
      this.port.postMessage(peak);
      return true;
    }
  },
);
