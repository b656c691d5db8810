// The audio thread's half of the page's sound output. The program's worker renders the speaker in
// blocks, ahead of what is heard (sound_clock.js), and posts them here through a port of their own,
// which the page hands over once the output runs ({type: 'connect'}); this processor plays them in
// order and reports on that port how many samples it has played, which is what paces the rendering
// (and with it the program's tick). It tells the page (on its own port) how many samples the output
// has taken from it in all, which shows that it runs. Where a block has not come in time it plays
// silence and counts it; told to drop (the output had stopped), it throws away what it holds. With
// `capture` it keeps a copy of every sample it plays from the blocks, for the page's tests: the
// run's sound as rendered, the silence of a block that came late left out (it is counted).
'use strict';

const kReportEveryQuanta = 2;
const kPageReportEveryQuanta = 4;

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.blocks = [];
    this.blockOffset = 0;
    this.queuedFrames = 0;
    this.playedFrames = 0;
    this.outputFrames = 0;
    this.missingFrames = 0;
    this.silentFrames = 0;  // played since the last sample that was not zero
    this.drops = 0;
    this.quanta = 0;
    this.started = false;  // the first block has come
    this.ending = false;   // no more blocks will come
    this.blockPort = null;
    this.captured = options.processorOptions && options.processorOptions.capture ? [] : null;
    this.port.onmessage = (event) => this.receiveFromPage(event.data);
  }

  receiveFromPage(message) {
    if (message.type === 'connect') {
      this.blockPort = message.port;
      this.blockPort.onmessage = (event) => this.receiveBlock(event.data);
    } else if (message.type === 'captured') {
      const parts = this.captured || [];
      const samples = new Float32Array(parts.reduce((sum, part) => sum + part.length, 0));
      let at = 0;
      for (const part of parts) {
        samples.set(part, at);
        at += part.length;
      }
      this.port.postMessage({type: 'captured', samples}, [samples.buffer]);
    }
  }

  receiveBlock(message) {
    if (message instanceof Float32Array) {
      this.blocks.push(message);
      this.queuedFrames += message.length;
      this.started = true;
    } else if (message.type === 'drop') {
      this.blocks = [];
      this.blockOffset = 0;
      this.queuedFrames = 0;
      this.drops = message.stalls;
    } else if (message.type === 'end') {
      this.ending = true;
    }
  }

  report() {
    return {playedFrames: this.playedFrames, outputFrames: this.outputFrames,
            missingFrames: this.missingFrames, silentFrames: this.silentFrames,
            queuedFrames: this.queuedFrames, drops: this.drops};
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let filled = 0;
    while (filled < out.length && this.blocks.length > 0) {
      const block = this.blocks[0];
      const count = Math.min(out.length - filled, block.length - this.blockOffset);
      out.set(block.subarray(this.blockOffset, this.blockOffset + count), filled);
      filled += count;
      this.blockOffset += count;
      this.playedFrames += count;
      this.queuedFrames -= count;
      if (this.blockOffset === block.length) {
        this.blocks.shift();
        this.blockOffset = 0;
      }
    }
    let lastSounding = -1;
    for (let i = filled - 1; i >= 0; i -= 1) {
      if (out[i] !== 0) {
        lastSounding = i;
        break;
      }
    }
    this.silentFrames = lastSounding < 0 ? this.silentFrames + out.length
                                         : out.length - 1 - lastSounding;
    const drained = this.ending && this.blocks.length === 0;
    if (filled < out.length) {
      out.fill(0, filled);
      if (this.started && !drained) {
        this.missingFrames += out.length - filled;
      }
    }
    if (this.captured && filled > 0) {
      this.captured.push(out.slice(0, filled));
    }
    this.outputFrames += out.length;
    this.quanta += 1;
    if (this.blockPort && this.quanta % kReportEveryQuanta === 1) {
      this.blockPort.postMessage({type: 'played', ...this.report()});
    }
    if (this.quanta % kPageReportEveryQuanta === 1) {
      this.port.postMessage({type: 'output', ...this.report()});
    }
    return true;
  }
}

registerProcessor('varntess-speaker', SpeakerProcessor);
