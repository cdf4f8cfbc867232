// Opens the web build in headless Chromium (Debian's) over the DevTools pipe, no other
// dependency: waits for "all datas are loaded" in the console, measures the frame
// interval, tries the page hooks, and saves a screenshot.
//   node tools/web/check.mjs URL [--shot FILE] [--phone] [--timeout SECONDS] [--profile DIR] [--eval JS]
//                            [--resize WxH]   (the page resized after load, as a rotation does)
//                            [--tap-marker ID] (two finger taps on a point's marker)
//                            [--type TEXT]    (keys typed after --eval, "<" for Backspace)
// --profile keeps the browser's data (IndexedDB) in DIR between runs.
// Prints one JSON object; exit status 1 when the content did not load.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const valued = ['--shot', '--timeout', '--profile', '--eval', '--resize', '--tap-marker', '--type'];
const url = args.find((a, i) => !a.startsWith('--') && !valued.includes(args[i - 1]));
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const shot = option('--shot', null);
const phone = args.includes('--phone');
const timeoutMs = Number(option('--timeout', '120')) * 1000;
if (!url) {
  console.error('usage: node tools/web/check.mjs URL [--shot FILE] [--phone] [--timeout SECONDS]');
  process.exit(2);
}

const keptProfile = option('--profile', null);
const profile = keptProfile || mkdtempSync(join(tmpdir(), 'vireo-chromium-'));
const flags = ['--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox',
  '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--remote-debugging-pipe', `--user-data-dir=${profile}`, '--window-size=1280,800', 'about:blank'];
if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
const browser = spawn(process.env.CHROMIUM || 'chromium', flags, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];

let nextId = 1;
const pending = new Map();
const listeners = [];
let buffered = '';
fromBrowser.on('data', (chunk) => {
  buffered += chunk.toString('utf8');
  let end;
  while ((end = buffered.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffered.slice(0, end));
    buffered = buffered.slice(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      message.error ? reject(new Error(message.error.message)) : resolve(message.result);
    } else if (message.method) {
      listeners.forEach((l) => l(message));
    }
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

const result = { url, phone };
const started = Date.now();
let loadedAt = null;
const consoleLines = [];
try {
  const { targetInfos } = await send('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  const { sessionId } = await send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
  const on = (method, params) => send(method, params, sessionId);
  listeners.push((m) => {
    if (m.sessionId === sessionId && m.method === 'Runtime.exceptionThrown') {
      const d = m.params.exceptionDetails;
      consoleLines.push('uncaught: ' + (d.exception && d.exception.description ? d.exception.description.split('\n')[0] : d.text));
    }
    if (m.sessionId !== sessionId || m.method !== 'Runtime.consoleAPICalled') return;
    const text = m.params.args.map((a) => a.value ?? a.description ?? '').join(' ');
    consoleLines.push(text);
    if (text === 'all datas are loaded' && loadedAt === null) loadedAt = Date.now();
  });
  // Downloads (screenshots) go to a scratch folder; their names are reported.
  result.downloads = [];
  listeners.push((m) => {
    if (m.method === 'Browser.downloadWillBegin') result.downloads.push(m.params.suggestedFilename);
  });
  await send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: join(profile, 'downloads'), eventsEnabled: true });
  await on('Runtime.enable');
  await on('Page.enable');
  if (phone) {
    await on('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
    await on('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  }
  const navigated = Date.now();
  await on('Page.navigate', { url });
  while (loadedAt === null && Date.now() - navigated < timeoutMs) await new Promise((r) => setTimeout(r, 50));
  result.loaded = loadedAt !== null;
  if (result.loaded) result.loadedAfterMs = loadedAt - navigated;
  const evaluate = async (expression) =>
    (await on('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true })).result.value;
  await new Promise((r) => setTimeout(r, 1500));
  result.frameIntervalMs = await evaluate(`new Promise((resolve) => {
    const t = [];
    function tick(now) { t.push(now); if (t.length < 121) requestAnimationFrame(tick); else {
      const d = t.slice(1).map((v, i) => v - t[i]).sort((a, b) => a - b);
      resolve({ frames: d.length, median: d[d.length >> 1], p90: d[Math.floor(d.length * 0.9)],
                mean: d.reduce((a, b) => a + b, 0) / d.length }); } }
    requestAnimationFrame(tick); })`);
  result.hooks = await evaluate(`(async () => {
    if (!window.vireo || !window.vireo.ready) return null;
    const state = window.vireo.dump();
    const step = await window.vireo.step('frames 2');
    const bad = await window.vireo.step('no_such_step');
    return { counts: state.counts, layout: state.layout, web: state.web, stepOk: step.ok, unknownStepOk: bad.ok,
             media: window.vireo.media() };
  })()`);
  // A click in the top-right corner (empty sky) is a user gesture: the sound output opens on it.
  result.audioBeforeGesture = await evaluate('window.vireo.dump().web.audio');
  const corner = await evaluate('[innerWidth - 4, 4]');
  // The pointer moves there first, as a real one does (a press that jumps reads as a drag).
  for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased'])
    await on('Input.dispatchMouseEvent', { type, x: corner[0], y: corner[1], button: 'left', clickCount: 1 });
  result.audioAfterGesture = await evaluate(`(() => { const s = Module.SDL2 && Module.SDL2.audioContext;
    return { open: window.vireo.dump().web.audio, context: s ? s.state : null }; })()`);
  result.canvas = await evaluate(`(() => { const c = document.getElementById('canvas');
    return { width: c.width, height: c.height, css: [c.clientWidth, c.clientHeight], dpr: devicePixelRatio,
             loadingShown: !!document.getElementById('loading') }; })()`);
  if (option('--resize', null)) {
    const [width, height] = option('--resize', '').split('x').map(Number);
    await on('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: phone ? 3 : 1, mobile: phone });
    await new Promise((r) => setTimeout(r, 1000));
    result.afterResize = await evaluate('(() => { const w = window.vireo.dump().web; return { canvas: w.canvas, drawable: w.drawable }; })()');
  }
  if (option('--tap-marker', null)) {
    const id = option('--tap-marker', null);
    const at = await evaluate(`(() => { const s = window.vireo.dump(); const p = s.markerScreen['${id}'];
      const d = s.web.drawable, r = devicePixelRatio; return p ? [p[0] / r, (d[1] - p[1]) / r] : null; })()`);
    result.tap = { marker: id, css: at };
    if (at) {
      for (let i = 0; i < 2; i++) {
        const points = [{ x: at[0], y: at[1], id: 1 }];
        await on('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
        await new Promise((r) => setTimeout(r, 80));
        await on('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await new Promise((r) => setTimeout(r, 400));
      }
      result.tap.after = await evaluate('(() => { const s = window.vireo.dump(); return { selectedPoint: s.selectedPoint, sheetPanel: s.sheetPanel }; })()');
    }
  }
  if (option('--eval', null)) result.eval = await evaluate(option('--eval', null));
  if (option('--type', null)) {
    // "<" stands for Backspace.
    for (const c of option('--type', '')) {
      if (c === '<') {
        const key = { key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 };
        await on('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
        await on('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
      } else {
        await on('Input.dispatchKeyEvent', { type: 'keyDown', key: c, text: c, unmodifiedText: c });
        await on('Input.dispatchKeyEvent', { type: 'keyUp', key: c });
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    await new Promise((r) => setTimeout(r, 300));
    result.typed = await evaluate('(() => { const s = window.vireo.dump(); return { focused: document.activeElement.tagName, sheetBlock: s.sheet && s.sheet.blocks ? s.sheet.blocks[0] : null }; })()');
  }
  if (shot) {
    const { data } = await on('Page.captureScreenshot', { format: 'png' });
    writeFileSync(shot, Buffer.from(data, 'base64'));
    result.screenshot = shot;
  }
} catch (e) {
  result.error = e.message;
} finally {
  result.totalMs = Date.now() - started;
  result.consoleTail = consoleLines.slice(-8);
  result.consoleProblems = consoleLines.filter((l) => /^(audio|uncaught|persistent|media: cannot|web: cannot)/.test(l));
  try { await Promise.race([send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]); } catch (e) {}
  const exited = new Promise((r) => browser.once('exit', r));
  browser.kill();
  await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
  if (!keptProfile) try { rmSync(profile, { recursive: true, force: true, maxRetries: 5 }); } catch (e) {}
}
console.log(JSON.stringify(result, null, 1));
process.exit(result.loaded ? 0 : 1);
