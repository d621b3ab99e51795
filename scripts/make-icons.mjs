// Renders icons/icon.svg to icons/icon.png (512 × 512 RGBA) and icons/icon.ico (16–256 px, PNG entries).
// Needs rsvg-convert (Debian package librsvg2-bin). The results are committed; run this after editing the SVG.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const dir = fileURLToPath(new URL('../icons/', import.meta.url));
const render = (size) =>
  execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-f', 'png', `${dir}icon.svg`]);

writeFileSync(`${dir}icon.png`, render(512));

// ICO: a 6-byte header, one 16-byte entry per image, then the PNG images themselves.
const sizes = [16, 24, 32, 48, 64, 128, 256];
const images = sizes.map(render);
const header = Buffer.alloc(6 + 16 * sizes.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2); // type: icon
header.writeUInt16LE(sizes.length, 4);
let offset = header.length;
sizes.forEach((size, i) => {
  const e = 6 + 16 * i;
  header.writeUInt8(size % 256, e); // 0 means 256
  header.writeUInt8(size % 256, e + 1);
  header.writeUInt16LE(1, e + 4); // colour planes
  header.writeUInt16LE(32, e + 6); // bits per pixel
  header.writeUInt32LE(images[i].length, e + 8);
  header.writeUInt32LE(offset, e + 12);
  offset += images[i].length;
});
writeFileSync(`${dir}icon.ico`, Buffer.concat([header, ...images]));
