// The site's scripts are ES modules in files named .js, with no package.json to say so: Node 18
// (Debian 12's) loads such a file as CommonJS and fails at its first `export`. Imported from their
// text instead, they load alike in every Node. None of them imports another.

import fs from 'node:fs';

export function importSiteModule(fileUrl) {
  const source = fs.readFileSync(fileUrl);
  return import(`data:text/javascript;base64,${source.toString('base64')}`);
}
