// The files the run writes, as the page offers them. Its counterpart is the web machine's memory
// files (src/platform/web/web_files.cpp), which hand each file over through page_bridge.cpp's
// fileWritten when the run closes it; a file the run gave up after a failed write never comes.

// Keeps the last E.TXT the run closed and offers it as a download from `downloadElement`.
export function createFiles({downloadElement}) {
  let resultFileBytes = null;

  function written(name, bytes) {
    if (name.toUpperCase() !== 'E.TXT') {
      return;
    }
    resultFileBytes = bytes;
    if (downloadElement.href) {
      URL.revokeObjectURL(downloadElement.href);
    }
    downloadElement.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
    downloadElement.download = name;
    downloadElement.hidden = false;
  }

  return {written, resultFile: () => resultFileBytes};
}
