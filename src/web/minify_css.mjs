// Copies the page's style sheet without its comments and the blanks that
// mean nothing (around braces and semicolons; the sheet has no strings, in
// which they would mean something).
//
//   node minify_css.mjs jivex.css OUT.css
import fs from 'node:fs';

const [input, output] = process.argv.slice(2);
const css = fs.readFileSync(input, 'utf8')
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\s+/g, ' ')
    .replace(/ ?([{};]) ?/g, '$1')
    .trim();
fs.writeFileSync(output, `${css}\n`);
