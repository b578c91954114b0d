// Reference colour schemes for the toolkit's port of the seed-colour scheme algorithm.
//
// Run once, by hand, with the pinned package installed outside the repository:
//   mkdir -p /tmp/mcu && cd /tmp/mcu && npm install @material/material-color-utilities@0.3.0
//   node tests/data/color/generate.mjs /tmp/mcu > tests/data/color/schemes.json
//
// 0.3.0 is pinned: it implements the 2021 scheme rules and nothing else (0.4.0 adds the 2025
// rules and does not load under Node's module resolver). Every accent the client offers, in both
// brightnesses and both variants the client uses, at standard contrast.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const kPackage = '@material/material-color-utilities';
const kVersion = '0.3.0';

const root = join(process.argv[2] ?? '.', 'node_modules', kPackage);
const version = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).version;
if (version !== kVersion) {
  console.error(`${kPackage} ${version} found, ${kVersion} expected`);
  process.exit(1);
}
const mcu = await import(pathToFileURL(join(root, 'index.js')).href);

const seeds = [
  ['blue', 0xff1565c0],
  ['red', 0xffc62828],
  ['fuchsia', 0xffc71585],
  ['salmon', 0xff9b1b30],
  ['green', 0xff2e7d32],
  ['pine', 0xff14532d],
];
const variants = [['tonal_spot', mcu.SchemeTonalSpot], ['fidelity', mcu.SchemeFidelity]];
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
  'surfaceContainerHighest', 'outline', 'outlineVariant', 'inverseSurface', 'inverseOnSurface',
  'inversePrimary', 'shadow', 'scrim', 'surfaceTint', 'background', 'onBackground',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
];

const snake = (name) => name.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
const hex = (argb) => '#' + (argb >>> 0).toString(16).padStart(8, '0').slice(2).toUpperCase();

const out = { package: `${kPackage}@${kVersion}`, contrast_level: 0.0, seeds: [], schemes: [] };
for (const [accent, seed] of seeds) {
  const hct = mcu.Hct.fromInt(seed);
  out.seeds.push({ accent, seed: hex(seed), hue: hct.hue, chroma: hct.chroma, tone: hct.tone });
  for (const [variant, Scheme] of variants) {
    for (const brightness of ['light', 'dark']) {
      const scheme = new Scheme(hct, brightness === 'dark', 0.0);
      const colors = {};
      for (const role of roles) colors[snake(role)] = hex(scheme[role]);
      out.schemes.push({ accent, seed: hex(seed), variant, brightness, colors });
    }
  }
}
console.log(JSON.stringify(out, null, 1));
