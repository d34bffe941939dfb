// The page's scripts as the build put them into the site, where constants.js
// (written from the program's own headers) lies beside them: the site that
// KEYWARBLER_SITE names, or make web's build-web/ at the top of the tree.

import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const SITE = process.env.KEYWARBLER_SITE || path.join(TOP, 'build-web');

/** The built page's script `name` (such as 'screen_view.js'), imported. */
export function pageScript(name) {
  return import(pathToFileURL(path.join(SITE, 'page', name)).href);
}
