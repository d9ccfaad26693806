// Search and road routing in the real host (WebKit) against loopback fakes of Nominatim and
// OSRM: one search typed into the box, one route from a result to a typed place, and the
// identifying User-Agent as the fake servers see it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHost, repoRoot, sleep, waitFor } from './host-harness.js';
import { startServiceServer } from '../browser/loopback-servers.js';
import {
  fakeNominatim, fakeOsrm, osrmAnswer, place, searchRequests, routeRequests, NOMINATIM_HOST, OSRM_HOST,
} from '../browser/search-probe.js';

const shots = path.join(repoRoot, 'build', 'screenshots');
const PRODUCT_TOKEN = 'Kestrune/0.6';
let services;

before(async () => {
  services = await startServiceServer();
  fakeNominatim(services, {
    Тверь: [place(56.8587, 35.9176, 'Тверь, городской округ Тверь, Тверская область, Россия')],
    Клин: [place(56.3312, 36.7286, 'Клин, городской округ Клин, Московская область, Россия')],
  });
  fakeOsrm(services, (a, b) => osrmAnswer(a, b, { distance: 161234, duration: 5400 }));
});
after(() => services.close());

const config = () => ({
  tileHosts: { osm: '' },
  nominatim: `${services.origin}/${NOMINATIM_HOST}`,
  osrm: `${services.origin}/${OSRM_HOST}`,
});

test('one search and one road route in the real host; the services see the program named', async (t) => {
  const host = await startHost({ config: config() });
  t.after(() => host.quit());
  const el = (id) => host.driver.findElement({ id });
  await waitFor(host, 'return !!document.getElementById("onboarding-start")', Boolean);
  await el('onboarding-start').click();

  await el('search-input').sendKeys('Тверь');
  const rows = await waitFor(host, `return [...document.querySelectorAll('#search-results .search-result-name')].map((e) => e.textContent)`,
    (v) => v.length === 1, 8000);
  assert.deepEqual(rows, ['Тверь']);
  assert.equal(searchRequests(services).length, 1);
  await sleep(3000); // the X server's picture follows the page with a delay
  await host.screenshot(path.join(shots, 'host-search-results.png'));

  await host.driver.findElement({ css: '#search-results .search-result button[title="Маршрут отсюда"]' }).click();
  await el('route-to-input').sendKeys('Клин');
  await el('route-build').click();
  const figures = await waitFor(host, `return document.getElementById('routing-info').hidden ? null
    : ['routing-distance', 'routing-duration', 'routing-speed'].map((id) => document.getElementById(id).textContent)`, Boolean, 8000);
  assert.deepEqual(figures, ['161.2 км', '1 ч 30 мин', '107 км/ч']);
  assert.equal(await host.exec('return document.getElementById("route-to-input").value'), 'Клин (56.3312, 36.7286)');
  assert.equal(routeRequests(services)[0].path, '/route/v1/driving/35.9176,56.8587;36.7286,56.3312');
  await sleep(3000);
  await host.screenshot(path.join(shots, 'host-road-route.png'));

  // The web view's own agent names the program; no preflight was needed for it.
  const agents = [...searchRequests(services), ...routeRequests(services)].map((r) => r.headers['user-agent']);
  assert.equal(agents.length, 3);
  for (const ua of agents) assert.ok(ua.includes(PRODUCT_TOKEN), ua);
  assert.deepEqual(services.preflights.map((r) => r.path), []);
});

// The host gives its web view the product token (the user agent with the application's
// details, see docs/search.md).
test('the web view\'s own user agent names the program (tiles and every other request)', async (t) => {
  const host = await startHost({ config: config() });
  t.after(() => host.quit());
  const ua = await host.exec('return navigator.userAgent');
  assert.ok(ua.includes(PRODUCT_TOKEN), ua);
});
