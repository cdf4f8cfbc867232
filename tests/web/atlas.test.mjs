// The web build in headless Chromium on a phone-sized touch screen, served by
// vireo-server: start-up, taps on a marker, pinch, a note saved through the
// sheet and read back, and an offline start from the service worker and the
// app's local copies. Run through tests/web/run (it checks what is needed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const serverBin = process.env.VIREO_SERVER || path.join(root, 'build/server/vireo-server');
const webDir = process.env.VIREO_WEB_DIR || path.join(root, 'build-web/web');
const contentDir = process.env.VIREO_CONTENT_DIR || path.join(root, 'assets/data');
const browserPath = process.env.VIREO_CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);

// A phone held upright: 360 x 740 CSS pixels at a pixel ratio of 2.
const PHONE = { viewport: { width: 360, height: 740 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const NOTE = 'Knee pain, better after 3 sessions';
// Points on the front of the body, tried in this order for the taps.
const FRONT_POINTS = ['36E', '12VC', '17VC', '25E', '6MC', '4GI', '1P'];

function onPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  return null;
}

// The page's own files are copied (the test rewrites index.html); the media
// below are hard links where the file system allows, as they are large.
function copyBuild(from, to, depth = 0) {
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const src = path.join(from, entry.name), dst = path.join(to, entry.name);
    if (entry.isDirectory()) {
      fs.mkdirSync(dst);
      copyBuild(src, dst, depth + 1);
    } else if (depth > 0) {
      try { fs.linkSync(src, dst); } catch { fs.copyFileSync(src, dst); }
    } else {
      fs.copyFileSync(src, dst);
    }
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, timeoutMs = 15000) {
  const start = Date.now();
  let last;
  while (Date.now() - start < timeoutMs) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error('timed out waiting for ' + what);
}

// vireo-server on a loopback port (0: a free one); resolves once it listens.
function startServer(notesDir, web, port = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(serverBin, ['--port', String(port), '--content', contentDir, '--notes', notesDir, '--web', web],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const log = [];
    child.stderr.on('data', (d) => log.push(...d.toString().split('\n').filter(Boolean)));
    let out = '';
    child.stdout.on('data', (d) => {
      out += d.toString();
      const m = out.match(/listening on (http:\/\/\S+)/);
      if (m) resolve({ child, url: m[1], port: Number(new URL(m[1]).port), log });
    });
    child.on('exit', (code) => reject(new Error('vireo-server exited with ' + code + ': ' + log.join('\n'))));
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve();
    server.child.removeAllListeners('exit');
    server.child.on('exit', () => resolve());
    server.child.kill('SIGTERM');
  });
}

// The page with its console kept from the start of each navigation.
class Atlas {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
    this.console = [];
    this.notes = [];  // what the test had to do again, reported at the end
    page.on('console', (m) => this.console.push(m.text()));
  }

  async open(url) {
    this.console = [];
    const start = Date.now();
    await this.page.goto(url, { waitUntil: 'commit' });
    try {
      await until('"all datas are loaded" in the console', () => this.console.some((l) => l.includes('all datas are loaded')), 120000);
    } catch (err) {
      err.message += '; the page said:\n  ' + this.console.slice(-25).join('\n  ');
      throw err;
    }
    const loadedAfterMs = Date.now() - start;
    await until('window.vireo.ready', () => this.page.evaluate(() => window.vireo && window.vireo.ready === true));
    return loadedAfterMs;
  }

  dump() { return this.page.evaluate(() => window.vireo.dump()); }

  async step(line) {
    const r = await this.page.evaluate((l) => window.vireo.step(l), line);
    assert.ok(r.ok, 'step failed: ' + line + ' ' + (r.output || ''));
    return r;
  }

  // Engine screen pixels (from the bottom-left) to CSS pixels of the page,
  // whatever pixel ratio the canvas is drawn at.
  async toPage([x, y]) {
    const d = await this.dump();
    const [w, h] = d.screen;
    const vp = this.page.viewportSize();
    return { x: x * vp.width / w, y: (h - y) * vp.height / h };
  }

  touch(type, points) {
    return this.cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: points.map((p, i) => ({ x: p.x, y: p.y, id: i, radiusX: 4, radiusY: 4, force: 1 })) });
  }

  // Waits for n frames of the page (the atlas steps once per frame), so that
  // each touch change is seen by a frame of its own however slow the frames.
  frames(n) {
    return this.page.evaluate((count) => new Promise((resolve) => {
      (function next(left) { if (left === 0) resolve(); else requestAnimationFrame(() => next(left - 1)); })(count);
    }), n);
  }

  // A quick tap: the finger lifts as soon as the page has taken its landing. The atlas
  // counts a press as a tap for 0.2 s of its own time, which runs up to four frames a
  // page frame; a page still busy after a start (frames of 200 ms and more in software
  // WebGL) would otherwise stretch a 60 ms press past that.
  async tap(at) {
    await this.touch('touchStart', [at]);
    await this.touch('touchEnd', []);
    await this.frames(2);
  }

  // Two fingers from `from` apart to `to` apart, horizontally about centre.
  async pinch(centre, from, to, moves = 12) {
    const at = (gap) => [{ x: centre.x - gap / 2, y: centre.y }, { x: centre.x + gap / 2, y: centre.y }];
    await this.touch('touchStart', at(from));
    await this.frames(2);
    for (let i = 1; i <= moves; ++i) {
      await this.touch('touchMove', at(from + (to - from) * i / moves));
      await this.frames(1);
    }
    await this.touch('touchEnd', []);
    await this.frames(2);
  }

  // A front point whose marker shows well inside the view.
  async tappablePoint() {
    const d = await this.dump();
    const [w, h] = d.screen;
    for (const id of FRONT_POINTS) {
      const s = d.markerScreen && d.markerScreen[id];
      if (s && s[0] > w * 0.15 && s[0] < w * 0.85 && s[1] > h * 0.2 && s[1] < h * 0.75) return id;
    }
    return null;
  }

  async tapMarker(id) {
    const d = await this.dump();
    assert.ok(d.markerScreen, 'the dump has no marker screen positions');
    assert.ok(d.markerScreen[id], id + ' is not on the screen');
    await this.tap(await this.toPage(d.markerScreen[id]));
  }

  // A tap on a marker until `done` holds. A tap the page delivers badly (the
  // browser under load) is tapped again once, as a user would; the note says so.
  async tapUntil(id, what, done, timeoutMs) {
    for (let attempt = 1; ; ++attempt) {
      await this.tapMarker(id);
      try {
        return await until(what, done, timeoutMs);
      } catch (err) {
        const d = await this.dump();
        const state = `selected ${d.selectedPoint}, sheet ${d.sheet && d.sheet.open}, panel ${d.sheetPanel}, ` +
          `camera moving ${d.camera && d.camera.inLerp}, over the interface ${d.pointerOverInterface}`;
        if (attempt === 2) throw new Error(err.message + ' (' + state + ')');
        this.notes.push(`${what}: tapped again (${state})`);
      }
    }
  }

  // Tapped twice: selected by the first tap, its sheet opened by the second.
  async openSheetByTouch(id) {
    await this.tapUntil(id, id + ' selected', async () => (await this.dump()).selectedPoint === id, 10000);
    await this.frames(5);
    const open = async () => {
      const d = await this.dump();
      return d.sheet && d.sheet.open && d.sheetPanel ? d : null;
    };
    // A first tap taken late and tapped again has opened it already.
    return (await open()) || this.tapUntil(id, id + "'s sheet open", open, 10000);
  }

  // Share of skin-coloured pixels in the middle of a screenshot (the
  // desktop test's skin rule), decoded by the browser itself.
  async skinInTheMiddle() {
    const png = (await this.page.screenshot()).toString('base64');
    const probe = await this.page.context().newPage();
    try {
      return await probe.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = new OffscreenCanvas(img.width, img.height);
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const w = Math.round(img.width * 0.12), h = Math.round(img.height * 0.06);
        const px = g.getImageData(Math.round(img.width / 2 - w / 2), Math.round(img.height / 2 - h / 2), w, h).data;
        let skin = 0;
        for (let i = 0; i < px.length; i += 4) {
          const r = px[i], gr = px[i + 1], b = px[i + 2];
          if (r > 110 && r > b + 25 && gr > b) skin++;
        }
        return skin / (px.length / 4);
      }, png);
    } finally {
      await probe.close();
    }
  }

  // Frame time as the page sees it: requestAnimationFrame deltas.
  frameTimes(ms) {
    return this.page.evaluate((dur) => new Promise((resolve) => {
      const deltas = [];
      let last = null;
      const end = performance.now() + dur;
      (function tick(t) {
        if (last !== null) deltas.push(t - last);
        last = t;
        if (t < end) requestAnimationFrame(tick);
        else resolve(deltas);
      })(performance.now());
    }), ms);
  }

  transfers() {
    return this.page.evaluate(() => performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
      .map((e) => ({ name: new URL(e.name).pathname, transfer: e.transferSize, encoded: e.encodedBodySize, decoded: e.decodedBodySize })));
  }
}

// Headless Chromium as a phone, with its own profile (IndexedDB, service worker, caches).
function launchPhone(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    ...PHONE,
    serviceWorkers: 'allow',
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--disable-gpu-sandbox',
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-quic'],
  });
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

test('the atlas on a phone: touch, notes, and an offline start', { timeout: 15 * 60 * 1000 }, async (t) => {
  const notesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-notes-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-profile-'));
  // A copy of the build, so that a rebuild meanwhile changes nothing here and
  // the test can stand a new build in.
  const web = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-build-'));
  copyBuild(webDir, web);
  let server = await startServer(notesDir, web);
  const port = server.port;
  const context = await launchPhone(profile);
  const page = context.pages()[0] || await context.newPage();
  const atlas = new Atlas(page, await context.newCDPSession(page));
  let pointId;
  try {
    await t.test('first start over the network', async () => {
      const ms = await atlas.open(server.url);
      t.diagnostic('navigation to "all datas are loaded": ' + ms + ' ms');
      const d = await atlas.dump();
      assert.equal(d.loaded, true);
      assert.equal(d.layout, 'mobile');
      assert.ok(d.counts.points > 300, 'points loaded: ' + d.counts.points);
      // The canvas is drawn at the device's pixel ratio.
      assert.equal(d.screen[0], PHONE.viewport.width * PHONE.deviceScaleFactor);
      assert.equal(d.screen[1], PHONE.viewport.height * PHONE.deviceScaleFactor);
      // The page and its build, the content under data/, and the media the
      // page fetched in the background so far.
      const sums = {};
      for (const e of await atlas.transfers()) {
        const kind = e.name.startsWith('/data/') ? 'content' : e.name.lastIndexOf('/') === 0 ? 'shell' : 'media';
        sums[kind] = sums[kind] || { files: 0, raw: 0, sent: 0 };
        sums[kind].files++;
        sums[kind].raw += e.decoded;
        sums[kind].sent += e.transfer;
      }
      for (const [kind, v] of Object.entries(sums)) {
        t.diagnostic(`first load, ${kind}: ${v.files} files, ${(v.raw / 1048576).toFixed(2)} MiB, ` +
          `${(v.sent / 1048576).toFixed(2)} MiB transferred`);
      }
      await until('the body drawn in the middle', async () => (await atlas.skinInTheMiddle()) > 0.5, 30000);
      const frames = await atlas.frameTimes(3000);
      t.diagnostic(`requestAnimationFrame: median ${median(frames).toFixed(1)} ms over ${frames.length} frames`);
      const timed = await page.evaluate(() => window.vireo.step('frame_time 30'));
      if (timed.ok) {
        const f = JSON.parse(timed.output).frameTime;
        t.diagnostic(`frame_time: median ${f.medianMs.toFixed(1)} ms at ${f.drawable.join('x')} px, ${f.triangles} triangles`);
      }
    });

    await t.test('the search box searches as the user types', async () => {
      // Pinyin without tone marks or spaces, searched once the typing pauses (no Return),
      // with the folding the web build does without ICU.
      const box = '/Canvas/topMenu/sideMenu/searchBlock/';
      await atlas.step('ui_click /Canvas/buttons/btnMenu');
      await until('the search field', () => page.evaluate((l) => window.vireo.step(l).then((r) => r.ok), 'ui_click ' + box + 'searchInput'), 20000);
      await atlas.frames(5);
      await page.keyboard.type('zusanli', { delay: 15 });
      const found = await until('the search results', async () => {
        const s = (await atlas.dump()).menus.search;
        return s && s.points > 0 && s;
      }, 20000);
      assert.equal(found.points, 1);
      await atlas.step('ui_click ' + box + 'clearButton');
      // A click lands at the next frame: two in one frame make one press and release in
      // different places, which clicks neither.
      await atlas.frames(3);
      await atlas.step('ui_click /Canvas/buttons/btnMenu');
      await atlas.frames(5);
    });

    await t.test('the cun ruler measures between two tapped points', async () => {
      // On a phone the ruler is in the side menu (the bottom row is full); its row shows the body.
      const annexes = '/Canvas/topMenu/sideMenu/scroll/viewport/content/menuAutres/annexes/';
      // Each element is clicked once it shows (a slow page lays the menu out frames later).
      const clickWhenShown = async (what, element) => {
        try {
          await until(what, () => page.evaluate((l) => window.vireo.step(l).then((r) => r.ok), 'ui_click ' + element), 20000);
        } catch (err) {
          const d = await atlas.dump();
          throw new Error(`${err.message} (menu shown ${d.topMenu}, menus ${JSON.stringify(d.menus)})`);
        }
      };
      const menuShown = async () => (await atlas.dump()).topMenu;
      try {
        // The menu may have been left open: the button toggles it.
        if (!(await menuShown())) await atlas.step('ui_click /Canvas/buttons/btnMenu');
        await until('the side menu', menuShown);
        // Search results still shown hide the other folders: the search box's cross ends them.
        const searching = (await atlas.dump()).menus.openFolders.some((f) => f.path.includes('/menuResearch/'));
        if (searching) {
          await atlas.step('ui_click /Canvas/topMenu/sideMenu/searchBlock/clearButton');
          await atlas.frames(5);
        }
        await clickWhenShown('the charts folder', annexes + 'btnAnnexes');
        await atlas.frames(3);
        await clickWhenShown('the ruler row', annexes + 'CunRuler');
        await until('the ruler on, the body shown', async () => {
          const d = await atlas.dump();
          return d.ruler.active && !d.topMenu;
        });
        const before = await atlas.dump();
        const [w, h] = before.screen;
        const shown = FRONT_POINTS.filter((id) => {
          const s = before.markerScreen && before.markerScreen[id];
          return s && s[0] > w * 0.15 && s[0] < w * 0.85 && s[1] > h * 0.2 && s[1] < h * 0.75;
        }).slice(0, 2);
        assert.equal(shown.length, 2, 'fewer than two front points show inside the view');
        for (const id of shown) {
          await atlas.tapMarker(id);
          await atlas.frames(3);
        }
        let r;
        const d = await until('a measure between ' + shown.join(' and '), async () => {
          r = (await atlas.dump()).ruler;
          return r.ends.length === 2 && r.cun !== null ? r : null;
        }, 20000).catch((err) => {
          throw new Error(`${err.message} (ends ${JSON.stringify(r.ends.map((e) => e.point))}, panel "${r.panel}")`);
        });
        // A tap lands on whatever marker shows there; each end takes a point.
        assert.ok(d.ends.every((e) => e.point), JSON.stringify(d.ends));
        assert.ok(d.cun > 0 && d.centimetres > 0 && d.regions.length > 0, JSON.stringify(d));
        assert.equal(d.drawn, 3);
        t.diagnostic(`${shown.join(' - ')}: ${d.panel}`);
      } finally {
        await atlas.step('key_down escape');
        await atlas.frames(2);
        await atlas.step('key_up escape');
        // The next steps need the body in view, whatever went wrong here.
        if ((await atlas.dump()).topMenu) await atlas.step('ui_click /Canvas/buttons/btnMenu');
        await atlas.frames(3);
      }
      await until('the ruler gone', async () => {
        const r = (await atlas.dump()).ruler;
        return !r.active && r.drawn === 0;
      });
    });

    await t.test('two fingers spread: the camera comes closer', async () => {
      const before = (await atlas.dump()).camera.distance;
      const vp = page.viewportSize();
      await atlas.pinch({ x: vp.width / 2, y: vp.height * 0.45 }, 60, 220);
      const after = await until('the camera to move', async () => {
        const d = await atlas.dump();
        return d.camera.distance < before - 0.05 && !d.camera.inLerp ? d.camera.distance : null;
      }, 20000);
      t.diagnostic(`camera distance ${before.toFixed(3)} -> ${after.toFixed(3)}`);
    });

    await t.test('a marker tapped twice opens its sheet', async () => {
      pointId = await atlas.tappablePoint();
      assert.ok(pointId, 'no front point shows inside the view');
      const d = await atlas.openSheetByTouch(pointId);
      assert.equal(d.selectedPoint, pointId);
      assert.ok(d.sheet.header.length > 0 && d.sheet.header[0].length > 0, 'a sheet without its header');
      assert.equal(d.sheet.blocks[0].kind, 'notes');
      assert.ok(d.sheet.blocks.some((b) => b.kind === 'subtitle' && /^(NEEDLING|PUNCTURE)$/.test(b.text)), 'no needling block');
    });

    await t.test('a note typed on the keyboard is saved to the server', async () => {
      // The notes block's parts have no screen positions in the dump, so the
      // clicks go through the interface's click path; the text comes as keys.
      const notes = '/Canvas/sheetPanel/scroll/content/notes/';
      await atlas.step('ui_click ' + notes + 'empty');
      // The field shows once the click has landed (a few frames later).
      await until('the notes field', () => page.evaluate((l) => window.vireo.step(l).then((r) => r.ok), 'ui_click ' + notes + 'note'), 20000);
      await atlas.frames(5);
      await page.keyboard.type(NOTE, { delay: 15 });
      await until('the typed text in the field', async () => (await atlas.dump()).sheet.blocks[0].text === NOTE, 20000);
      await atlas.step('ui_click ' + notes + 'save');
      // No e-mail set: the notes file is ".csv", as the server gives it to any client.
      const saved = await until('the notes file on the server', async () => {
        const r = await fetch(server.url + 'data/userdata/.csv');
        const body = r.ok ? await r.text() : '';
        return body.includes(NOTE) && body;
      }, 20000);
      assert.ok(saved.includes(`"${pointId}","${NOTE}",\n`), saved);
    });

    await t.test('after a reload the note is read back from the server', async () => {
      await atlas.open(server.url);
      const d = await atlas.openSheetByTouch(pointId);
      assert.equal(d.sheet.blocks[0].text, NOTE);
      assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'no service worker controls the page');
      // The browser would install it as an app: a valid manifest, its icons and the worker.
      const manifest = await atlas.cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, [], JSON.stringify(manifest.errors));
      const parsed = JSON.parse(manifest.data);
      assert.equal(parsed.display, 'standalone');
      assert.equal(parsed.orientation, 'portrait-primary');
      const installable = await atlas.cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installable.installabilityErrors, [], JSON.stringify(installable.installabilityErrors));
    });

    await t.test('a ring tapped opens its point\'s sheet at that location', async () => {
      await atlas.open(server.url);  // the start view: the whole body
      const alternatives = '/Canvas/optionMenu/alternatives/dropdown';
      const choose = async (entry) => {
        await atlas.step('ui_click /Canvas/buttons/btnOptions');
        await until('the settings', () => page.evaluate((l) => window.vireo.step(l).then((r) => r.ok), 'ui_dropdown ' + alternatives + ' ' + entry), 20000);
        await atlas.step('ui_click /Canvas/buttons/btnOptions');
        await atlas.frames(5);
      };
      await choose(1);
      assert.equal((await atlas.dump()).alternatives['8MC~textbooks'].shown, true);
      // At the palm, where PC8's ring lies beside its dot: PC8's sheet opened by touch and
      // closed again leaves the view there.
      await atlas.openSheetByTouch('8MC');
      await until('the view at the hand', async () => !(await atlas.dump()).camera.inLerp, 20000);
      await atlas.step('ui_click /Canvas/sheetPanel/header/pointHeader/close');
      await atlas.frames(5);
      const view = await atlas.dump();
      const ring = view.alternatives['8MC~textbooks'].screen;
      assert.ok(ring && ring[0] > 0 && ring[0] < view.screen[0] && ring[1] > 0 && ring[1] < view.screen[1],
        'PC8\'s ring is not in the view: ' + JSON.stringify(ring));
      await atlas.tap(await atlas.toPage(ring));
      const d = await until('PC8\'s sheet at its ring\'s location', async () => {
        const s = await atlas.dump();
        return s.selectedLocation === '8MC~textbooks' && s.sheet.open ? s : null;
      }, 20000);
      assert.equal(d.selectedPoint, '8MC');
      const entry = d.sheet.blocks.findIndex((b) => b.kind === 'centeredText' && b.text.startsWith('◯ '));
      assert.ok(entry > 0, 'no ring entry in the Locations section');
      await until('the ring\'s entry in view', async () => (await atlas.dump()).sheet.blocks[entry].inView, 20000);
      // Hidden again, as by default.
      await atlas.step('ui_click /Canvas/sheetPanel/header/pointHeader/close');
      await atlas.frames(5);
      await choose(0);
      assert.equal((await atlas.dump()).alternatives['8MC~textbooks'].shown, false);
    });

    await t.test('with the server stopped the atlas starts from its copies', async () => {
      await stopServer(server);
      server = null;
      const ms = await atlas.open(page.url());
      t.diagnostic('offline: navigation to "all datas are loaded": ' + ms + ' ms');
      // The service worker answered the content requests from its copies, so the
      // app's own local copies were not needed.
      assert.ok(!atlas.console.some((l) => l.includes('Loading Local data')), 'content fell back to the local copies');
      const d = await atlas.dump();
      assert.ok(d.counts.points > 300, 'points from the kept copies: ' + d.counts.points);
      await until('the body drawn in the middle', async () => (await atlas.skinInTheMiddle()) > 0.5, 30000);
      const sheet = await atlas.openSheetByTouch(pointId);
      assert.equal(sheet.sheet.blocks[0].text, NOTE);
    });

    await t.test('a new build reaches the page at the start after next', async () => {
      server = await startServer(notesDir, web, port);  // the same origin, so the same worker and copies
      const html = path.join(web, 'index.html');
      fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('</body>', '<!-- vireo test build 2 -->\n</body>'));
      const isNew = () => page.evaluate(() => document.documentElement.outerHTML.includes('vireo test build 2'));
      // This start still comes from the cache; the worker fetches the new build meanwhile.
      await atlas.open(server.url);
      assert.equal(await isNew(), false);
      await until('the new build in the shell cache', () => page.evaluate(async () => {
        const names = (await caches.keys()).filter((n) => n.startsWith('vireo-shell-'));
        if (names.length !== 1) return false;
        const hit = await (await caches.open(names[0])).match(new URL('index.html', location.href).href);
        return hit && (await hit.text()).includes('vireo test build 2');
      }), 60000);
      await atlas.open(server.url);
      assert.equal(await isNew(), true);
    });
  } finally {
    for (const note of atlas.notes) t.diagnostic(note);
    await context.close();
    if (server) await stopServer(server);
    fs.rmSync(notesDir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(web, { recursive: true, force: true });
  }
});

test('a note saved with the server stopped reaches the server after a reload', { timeout: 10 * 60 * 1000 }, async (t) => {
  const notesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-outbox-notes-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-outbox-profile-'));
  const web = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-outbox-build-'));
  copyBuild(webDir, web);
  const text = 'Written while the server was stopped';
  let server = await startServer(notesDir, web);
  const port = server.port;
  const context = await launchPhone(profile);
  const page = context.pages()[0] || await context.newPage();
  const atlas = new Atlas(page, await context.newCDPSession(page));
  try {
    await atlas.open(server.url);
    await stopServer(server);
    server = null;
    // The sheet of 36E through the automation's clicks, then the note typed and saved.
    const notes = '/Canvas/sheetPanel/scroll/content/notes/';
    await atlas.step('click_marker 36E');
    await atlas.frames(3);
    await atlas.step('click_marker 36E');
    await until('the sheet of 36E', async () => { const d = await atlas.dump(); return d.sheet && d.sheet.open; }, 20000);
    await atlas.step('ui_click ' + notes + 'empty');
    await until('the notes field', () => page.evaluate((l) => window.vireo.step(l).then((r) => r.ok), 'ui_click ' + notes + 'note'), 20000);
    await atlas.step('ui_type ' + notes + 'note ' + text);
    await atlas.frames(2);
    await atlas.step('ui_click ' + notes + 'save');
    await until('the failed sync in the log', () => atlas.console.some((l) => l.includes('WWW Error') && l.includes('1 change kept')), 30000);

    server = await startServer(notesDir, web, port);
    await atlas.open(server.url);
    const saved = await until('the note on the server', async () => {
      const r = await fetch(server.url + 'data/userdata/.csv');  // no e-mail set: the notes file is ".csv"
      const body = r.ok ? await r.text() : '';
      return body.includes(text) && body;
    }, 30000).catch((err) => {
      err.message += '; the page said:\n  ' + atlas.console.filter((l) => /notes|WWW|persistent/.test(l)).join('\n  ');
      throw err;
    });
    assert.ok(saved.includes(`"36E","${text}",\n`), saved);
    assert.ok(atlas.console.some((l) => l.startsWith('WWW Ok!')), 'no acknowledged sync in the log');
  } finally {
    await context.close();
    if (server) await stopServer(server);
    fs.rmSync(notesDir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(web, { recursive: true, force: true });
  }
});

// The offline indicator's box in engine pixels (bottom-left origin), and the
// interface controls it covers (none, if it is out of their way).
async function indicatorOverlaps(atlas) {
  const box = await atlas.page.evaluate(() => {
    const el = document.getElementById('vireo-offline');
    const r = el && el.getBoundingClientRect();
    return r && { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  assert.ok(box && box.w > 0, 'no offline indicator on the page');
  const d = await atlas.dump();
  const [w, h] = d.screen;
  const vp = atlas.page.viewportSize();
  const sx = w / vp.width, sy = h / vp.height;
  const r = { x: box.x * sx, y: h - (box.y + box.h) * sy, w: box.w * sx, h: box.h * sy };
  return d.web.interfaceControls.filter(([x, y, cw, ch]) => r.x < x + cw && x < r.x + r.w && r.y < y + ch && y < r.y + r.h);
}

test('offline as promised: the whole set is brought after the first visit', { timeout: 15 * 60 * 1000 }, async (t) => {
  const notesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-notes-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-profile-'));
  const web = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-build-'));
  copyBuild(webDir, web);
  const media = JSON.parse(fs.readFileSync(path.join(web, 'media.json'), 'utf8'));
  let server = await startServer(notesDir, web);
  const context = await launchPhone(profile);
  const page = context.pages()[0] || await context.newPage();
  const atlas = new Atlas(page, await context.newCDPSession(page));
  const offline = () => page.evaluate(() => window.vireoOffline.state());
  // The sheet's schema, once it shows.
  const schemaShown = async () => {
    const d = await atlas.dump();
    const block = d.sheet.open && d.sheet.blocks.find((b) => b.kind === 'image' && b.text.startsWith('textures/shemas/'));
    return block ? block.text : null;
  };
  let pointId, schema;
  try {
    await t.test('the first visit brings the offline set, and says so', async () => {
      const start = Date.now();
      await atlas.open(server.url);
      const filling = await until('the indicator showing progress', async () => {
        const s = await offline();
        return s.visible && /^Saving for offline use: \d+ %$/.test(s.text) ? s : null;
      }, 60000);
      t.diagnostic('indicator: "' + filling.text + '"');
      assert.deepEqual(await indicatorOverlaps(atlas), [], 'the indicator covers interface controls');
      // Touches where it shows reach the atlas.
      assert.equal(await page.evaluate(() => {
        const r = document.getElementById('vireo-offline').getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).id;
      }), 'canvas');
      const ready = await until('the offline set ready', async () => {
        const s = await offline();
        assert.notEqual(s.status && s.status.state, 'incomplete', 'the offline set failed: ' + s.text);
        return s.status && s.status.state === 'ready' ? s : null;
      }, 10 * 60 * 1000);
      t.diagnostic(`offline set ready ${((Date.now() - start) / 1000).toFixed(1)} s after the navigation: ` +
        `${ready.status.total} files, ${(ready.status.bytesTotal / 1048576).toFixed(1)} MiB`);
      assert.equal(ready.text, 'Ready offline');
      // Every listed file but the schemas, and the content, is in the worker's set.
      const kept = await page.evaluate(async () => {
        const names = (await caches.keys()).filter((n) => n.startsWith('vireo-offline-'));
        const c = await caches.open(names[names.length - 1]);
        return { sets: names.length, urls: (await c.keys()).map((r) => new URL(r.url).pathname.slice(1)) };
      });
      assert.equal(kept.sets, 1);
      const wanted = media.files.filter((f) => !f.onDemand).map((f) => f.url).concat(media.content.map((c) => c.url));
      assert.deepEqual(wanted.filter((u) => !kept.urls.includes(u)), [], 'files missing from the offline set');
      assert.ok(!kept.urls.some((u) => u.startsWith('assets/textures/shemas/')), 'schemas brought before they were viewed');
    });

    await t.test('a schema viewed is kept', async () => {
      pointId = await atlas.tappablePoint();
      assert.ok(pointId, 'no front point shows inside the view');
      await atlas.openSheetByTouch(pointId);
      schema = await until('the schema in the sheet', schemaShown, 60000);
      const file = media.files.find((f) => f.path.startsWith('/assets/' + schema + '.')).url;
      await until('the schema in the offline set', () => page.evaluate(async (u) => {
        const names = (await caches.keys()).filter((n) => n.startsWith('vireo-offline-'));
        return !!(await (await caches.open(names[names.length - 1])).match(new URL(u, location.href).href));
      }, file), 20000);
    });

    await t.test('with the server stopped a chart opens whole and a voice plays', async () => {
      await stopServer(server);
      server = null;
      const ms = await atlas.open(page.url());
      const d = await atlas.dump();
      assert.ok(d.counts.points > 300, 'points: ' + d.counts.points);
      t.diagnostic(`offline: loaded after ${ms} ms`);
      // Opened as soon as asked: the page brings the chart's tiles first (from the
      // worker's set), the chart opens once its first tile is there and fills in.
      for (const chart of ['MeridiensFace', 'VaisseauxDos']) {
        const asked = Date.now();
        await page.evaluate((l) => window.vireo.step(l), 'chart_open ' + chart);
        const c = await until(chart + ' open with all its tiles', async () => {
          const now = (await atlas.dump()).chart;
          return now.open && now.name === chart && now.missingTiles.length === 0 ? now : null;
        }, 60000);
        t.diagnostic(`offline: ${chart} whole ${((Date.now() - asked) / 1000).toFixed(1)} s after it was asked for`);
        assert.deepEqual(c.mapPixelSize, [2048, 4096]);
        await atlas.step('chart_close');
        await until('the chart closed', async () => !(await atlas.dump()).chart.open, 10000);
      }
      // A tapped marker opens the sheet (and, a user gesture, lets the page play sound)
      // with the schema viewed before; its pronunciation button speaks the point's name.
      const id = pointId;
      await atlas.openSheetByTouch(id);
      assert.equal(await until('the schema in the sheet', schemaShown, 60000), schema);
      const before = (await atlas.dump()).web.voices.started;
      await atlas.step('ui_click /Canvas/sheetPanel/header/pointHeader/pronunciation');
      const voice = await until('the voice started', async () => {
        const v = (await atlas.dump()).web;
        return v.voices.started > before ? v : null;
      }, 20000);
      assert.equal(voice.audio, true);
      assert.equal(voice.voices.last, 'sound/voix/' + id);
      // The sound output takes it and plays it to its end.
      await until('the voice played out', async () => (await atlas.dump()).web.voices.playing === 0, 20000);
      const m = await page.evaluate(() => window.vireo.media());
      t.diagnostic(`offline: the page has ${m.fetched} of its media files so far (${(m.bytes / 1048576).toFixed(1)} MiB)`);
      assert.equal(m.failed, 0, 'media failed offline');
      assert.ok(!atlas.console.some((l) => l.startsWith('media: cannot fetch')), 'a media request failed');
    });

    await t.test('a full storage is said, in the atlas\'s language', async () => {
      if (!server) server = await startServer(notesDir, web);
      const small = fs.mkdtempSync(path.join(os.tmpdir(), 'vireo-web-profile-'));
      const french = await launchPhone(small);
      try {
        const p = french.pages()[0] || await french.newPage();
        const cdp = await french.newCDPSession(p);
        // Room for the shell (about 14 MiB) but not for the offline set beside it.
        await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(server.url).origin, quotaSize: 24 * 1048576 });
        const fr = new Atlas(p, cdp);
        await fr.open(server.url + '?pref=language=French');
        const s = await until('the offline set to give up', async () => {
          const now = await p.evaluate(() => window.vireoOffline.state());
          return now.status && now.status.state !== 'filling' && now.status.state !== 'idle' ? now : null;
        }, 5 * 60 * 1000);
        t.diagnostic('indicator: "' + s.text + '"');
        assert.equal(s.status.state, 'incomplete');
        assert.equal(s.status.reason, 'storage');
        assert.equal(s.language, 'FR');
        assert.match(s.text, /^Pas prêt hors ligne : \d+ fichiers manquent \(.+\)\. Stockage plein : \d+ Mo non enregistrés\.$/);
        assert.equal(s.visible, true);
      } finally {
        await french.close();
        fs.rmSync(small, { recursive: true, force: true });
      }
    });
  } finally {
    for (const note of atlas.notes) t.diagnostic(note);
    await context.close();
    if (server) await stopServer(server);
    fs.rmSync(notesDir, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(web, { recursive: true, force: true });
  }
});
