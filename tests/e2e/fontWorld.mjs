// A fontconfig configuration of its own for an app under test: links to the
// installed DejaVu faces, some renamed at scan time, and nothing else. Pass
// the returned env to App.start.
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const DEJAVU = '/usr/share/fonts/truetype/dejavu';

/** families: list of [link name, DejaVu file, family or null to keep the font's own]. */
export function makeFontWorld(dir, families) {
  mkdirSync(join(dir, 'fonts'), { recursive: true });
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  let rules = '';
  for (const [link, file, family] of families) {
    const path = join(dir, 'fonts', link);
    symlinkSync(join(DEJAVU, file), path);
    if (family !== null) {
      rules += `<match target="scan"><test name="file"><string>${esc(path)}</string></test>` +
        `<edit name="family" mode="assign_replace"><string>${esc(family)}</string></edit></match>\n`;
    }
  }
  const conf = join(dir, 'fonts.conf');
  writeFileSync(conf, `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>` +
    `<dir>${esc(join(dir, 'fonts'))}</dir><cachedir>${esc(join(dir, 'cache'))}</cachedir>\n${rules}</fontconfig>\n`);
  return { FONTCONFIG_FILE: conf };
}
