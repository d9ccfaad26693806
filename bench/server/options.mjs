// The bench's command line. Cores are taskset lists; --server-cores gives one list per process,
// separated by spaces or semicolons ("4;5" or "4-5;6-7").
const USAGE = `node bench/server.mjs [live seconds, default 60] [pushes, default 1000]
  [--devices N, default 500] [--navigators N, default 50] [--live-only | --pushes-only]
  [--backend sqlite|postgresql] [--processes N, default 1] [--nginx] [--minutes M]
  [--database-connections N (per process, PostgreSQL)] [--server-cores "4;5"] [--postgres-cores 6-8] [--nginx-cores 9] [--load-cores 10-14]`;

// "10-14" or "10,11,12" as single cores.
export function coreList(text) {
  return text.split(',').flatMap((part) => {
    const [a, b = a] = part.split('-').map(Number);
    if (!(Number.isInteger(a) && Number.isInteger(b) && a <= b)) throw new Error(`not a core list: ${text}`);
    return Array.from({ length: b - a + 1 }, (_, i) => String(a + i));
  });
}

export function parseOptions(argv, backends) {
  const o = {
    devices: 500, navigators: 50, live: true, pushes: true, backend: 'sqlite', processes: 1, nginx: false,
    minutes: 0, serverCores: null, postgresCores: '6-8', nginxCores: '9', loadCores: '10-14',
  };
  const positional = [];
  const value = (i) => {
    if (i >= argv.length) throw new Error(`${argv[i - 1]} needs a value\n${USAGE}`);
    return argv[i];
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--devices' || a === '--navigators' || a === '--processes' || a === '--minutes') o[a.slice(2)] = Number(value(++i));
    else if (a === '--database-connections') o.databaseConnections = Number(value(++i));
    else if (a === '--backend') o.backend = value(++i);
    else if (a === '--nginx') o.nginx = true;
    else if (a === '--live-only') o.pushes = false;
    else if (a === '--pushes-only') o.live = false;
    else if (a === '--server-cores') o.serverCores = value(++i).split(/[;\s]+/).filter(Boolean);
    else if (a === '--postgres-cores') o.postgresCores = value(++i);
    else if (a === '--nginx-cores') o.nginxCores = value(++i);
    else if (a === '--load-cores') o.loadCores = value(++i);
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}\n${USAGE}`);
    else positional.push(a);
  }
  o.seconds = o.minutes > 0 ? o.minutes * 60 : Number(positional[0] || 60);
  o.pushCount = Number(positional[1] || 1000);
  if (!backends.includes(o.backend)) throw new Error(`--backend takes ${backends.join(' or ')}`);
  for (const k of ['devices', 'navigators', 'processes', 'seconds', 'pushCount']) {
    if (!(Number.isInteger(o[k]) && o[k] > 0)) throw new Error(`${k} takes a positive whole number\n${USAGE}`);
  }
  // BENCH_SERVER_CORE, as earlier runs gave it, is the first process's core.
  const firstCore = Number(process.env.BENCH_SERVER_CORE ?? 4);
  o.serverCores ??= Array.from({ length: o.processes }, (_, i) => String(firstCore + i));
  if (o.serverCores.length < o.processes) throw new Error('--server-cores needs a list for each process');
  o.loadCores = coreList(o.loadCores);
  return o;
}
