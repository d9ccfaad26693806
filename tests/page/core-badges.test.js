import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatSyncTime, syncBadgeTitle, syncBadgeHtml, sourceTagText, sourceTagHtml } from '../../page/core/badges.js';

// The badge shows local time; build the expected text from the same instant's local fields.
const localText = (iso) => {
  const d = new Date(iso);
  const p = (n) => String(n).padStart(2, '0');
  return `${p(d.getDate())}.${p(d.getMonth() + 1)}.${d.getFullYear()}, ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
};

test('sync badge title and markup', () => {
  const at = '2024-03-05T07:08:09.000Z';
  assert.match(formatSyncTime(at), /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/);
  assert.equal(formatSyncTime(at), localText(at));
  const cases = [
    [{ source: 'android', syncedAt: at }, 'Синхр. с Android · ' + localText(at)],
    [{ source: 'desktop', syncedAt: at }, 'Синхр. с desktop · ' + localText(at)],
    [{ syncedAt: at }, 'Синхр. с desktop · ' + localText(at)],
    [{ source: 'web', syncedAt: at }, 'Синхр. с desktop · ' + localText(at)],
    [{ source: 'android', syncedAt: null }, ''],
    [{ source: 'android' }, ''],
  ];
  for (const [record, title] of cases) {
    assert.equal(syncBadgeTitle(record), title, JSON.stringify(record));
    assert.equal(syncBadgeHtml(record) === '', title === '');
  }
  const html = syncBadgeHtml({ source: 'android', syncedAt: at });
  assert.ok(html.includes('☁') && html.includes('font-size:10px') && html.includes('opacity:0.7'));
  // An unreadable time is shown as it came, escaped inside the attribute.
  const odd = syncBadgeHtml({ syncedAt: '"><script>x</script>' });
  assert.ok(!odd.includes('<script>') && odd.includes('&quot;&gt;&lt;script&gt;'));
});

test('source tag: escaped source unless absent or desktop', () => {
  const cases = [
    [{ source: 'android' }, 'android'],
    [{ source: 'desktop' }, ''],
    [{}, ''],
    [{ source: '' }, ''],
    [{ source: '<b>x</b>' }, '&lt;b&gt;x&lt;/b&gt;'],
  ];
  for (const [record, text] of cases) assert.equal(sourceTagText(record), text, JSON.stringify(record));
  assert.equal(sourceTagHtml({ source: 'android' }, 'font-size:9px'), '<span class="source-tag" style="font-size:9px">android</span>');
  assert.equal(sourceTagHtml({ source: 'desktop' }, 'x'), '');
});
