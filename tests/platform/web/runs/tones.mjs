// The tones in the samples the page's worklet played, against the tunes' entries as the core's
// music reader reads them (tune_entries): one sounding stretch per tone, each at its place in its
// tune and of its length within a tick, and at its pitch within 0.5%. With `fromTune`, the tones of
// that tune and the later ones, the last stretches of the samples.

// A tone never holds this many exact zeros in a row; a silence is made of nothing else.
const kShortestSilenceSamples = 16;

function soundingSpans(samples) {
  const spans = [];
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && samples[i] === 0) {
      i += 1;
    }
    if (i === samples.length) {
      break;
    }
    const begin = i;
    let zeros = 0;
    while (i < samples.length && zeros < kShortestSilenceSamples) {
      zeros = samples[i] === 0 ? zeros + 1 : 0;
      i += 1;
    }
    spans.push({begin, end: i - zeros});
  }
  return spans;
}

// The pitch from the rising zero crossings, each placed between its two samples.
function crossingFrequencyHz(samples, begin, end, rateHz) {
  let first = null;
  let last = null;
  let crossings = 0;
  for (let i = begin + 1; i < end; i += 1) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const at = i - 1 + (-samples[i - 1] / (samples[i] - samples[i - 1]));
      if (first === null) {
        first = at;
      }
      last = at;
      crossings += 1;
    }
  }
  return crossings < 2 ? 0 : ((crossings - 1) * rateHz) / (last - first);
}

// `tunes` is tune_entries' output; `check(condition, what, detail)` and `log(line)` are the run's.
export function checkTones(samples, rateHz, tunes, fromTune, check, log) {
  const {timerClockHz, tickPeriodCycles, silentDivisor, entries} = tunes;
  const tickFrames = (tickPeriodCycles * rateHz) / timerClockHz;
  // Where each entry starts, in ticks from the start of its tune.
  const audible = [];
  let offsetTicks = 0;
  let tune = -1;
  for (const entry of entries) {
    if (entry.tune !== tune) {
      tune = entry.tune;
      offsetTicks = 0;
    }
    if (entry.divisor !== silentDivisor && entry.tune >= fromTune) {
      audible.push({...entry, offsetTicks});
    }
    offsetTicks += entry.ticks;
  }
  const allSpans = soundingSpans(samples);
  // Before the first tune checked, what was heard of an earlier one.
  const heardBefore = fromTune > 0 ? Math.max(allSpans.length - audible.length, 0) : 0;
  const spans = allSpans.slice(heardBefore);
  check(spans.length === audible.length, 'the captured sound holds one sounding stretch per tone',
        `${spans.length} stretches, ${audible.length} tones${
            fromTune > 0 ? ` from tune ${fromTune} on, ${heardBefore} stretches before` : ''}`);
  if (spans.length !== audible.length) {
    log(`stretches (ticks): ${
        spans.map((span) => ((span.end - span.begin) / tickFrames).toFixed(1)).join(' ')}`);
    log(`tones (ticks): ${audible.map((tone) => tone.ticks).join(' ')}`);
    return;
  }
  let worstLengthTicks = 0;
  let worstStartTicks = 0;
  let worstPitch = 0;
  let tuneOrigin = 0;
  for (let k = 0; k < spans.length; k += 1) {
    const tone = audible[k];
    if (k === 0 || audible[k - 1].tune !== tone.tune) {
      tuneOrigin = spans[k].begin - (tone.offsetTicks * tickFrames);
    }
    const lengthTicks = (spans[k].end - spans[k].begin) / tickFrames;
    const startTicks = (spans[k].begin - tuneOrigin) / tickFrames;
    const fade = Math.ceil(tickFrames);
    const expectedHz = timerClockHz / tone.divisor;
    const measuredHz =
        crossingFrequencyHz(samples, spans[k].begin + fade, spans[k].end - fade, rateHz);
    worstLengthTicks = Math.max(worstLengthTicks, Math.abs(lengthTicks - tone.ticks));
    worstStartTicks = Math.max(worstStartTicks, Math.abs(startTicks - tone.offsetTicks));
    worstPitch = Math.max(worstPitch, Math.abs(measuredHz - expectedHz) / expectedHz);
    if (Math.abs(lengthTicks - tone.ticks) > 1 || Math.abs(startTicks - tone.offsetTicks) > 1 ||
        Math.abs(measuredHz - expectedHz) > 0.005 * expectedHz) {
      check(false, `tone ${k} (tune ${tone.tune})`,
            `${lengthTicks.toFixed(2)} ticks for ${tone.ticks}, starts at ${
                startTicks.toFixed(2)} for ${tone.offsetTicks}, ${measuredHz.toFixed(2)} Hz for ${
                expectedHz.toFixed(2)} Hz`);
    }
  }
  check(worstLengthTicks <= 1, 'every tone lasts its length within a tick',
        `worst ${worstLengthTicks.toFixed(3)} ticks`);
  check(worstStartTicks <= 1, 'every tone starts at its place in its tune within a tick',
        `worst ${worstStartTicks.toFixed(3)} ticks`);
  check(worstPitch <= 0.005, 'every tone has its pitch within 0.5%',
        `worst ${(100 * worstPitch).toFixed(3)}%`);
}
