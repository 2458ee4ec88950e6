// Loads each address in headless Chromium, runs every axe-core rule on it
// and prints what is violated. Exits 1 when anything is.
// Usage: node PagesAxeTest.js CHROMIUM URL...
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

(async () => {
  const [chromium, ...urls] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-gpu'],
  });
  let failures = 0;
  try {
    for (const url of urls) {
      const page = await browser.newPage();
      // The pages forbid scripts; axe is ours, brought in by the test.
      await page.setBypassCSP(true);
      await page.goto(url, {waitUntil: 'load'});
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => axe.run(document, {resultTypes: ['violations']}));
      for (const v of result.violations) {
        failures++;
        console.log(`${url}: ${v.id} (${v.impact}): ${v.help}`);
        for (const node of v.nodes.slice(0, 3)) console.log(`    ${node.target.join(' ')}: ${node.failureSummary}`);
      }
      console.log(`${url}: ${result.violations.length} violations, ${result.passes.length} rules passed`);
      await page.close();
    }
  } finally {
    await browser.close();
  }
  process.exit(failures ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(2);
});
