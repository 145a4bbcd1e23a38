// A PulseAudio server of our own, with one null sink (48 kHz, mono) as the
// bench's sound server has it, in a scratch folder and stopped by its pid;
// and recordings of what reaches the sink, through parec on its monitor,
// each sample placed on this process's clock (epoch milliseconds). The
// server offers its clients the sink's rate, as a desktop's does, unless
// told another (PulseAudio's own default is 44.1 kHz): a client that takes
// the rate offered is not resampled.
//
//   const server = await start_sound_server({rate});
//   spawn(browser, {env: {...process.env, ...server.env}});
//   const recording = server.record(); ...; const {samples, time_ms} = await recording.stop();
//   await server.stop();
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const sink_rate = 48000;
const now_ms = () => performance.timeOrigin + performance.now();

export function have_sound_server() {
    const found = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
    return found('pulseaudio') && found('parec') && found('pactl');
}

export async function start_sound_server({rate = sink_rate} = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'jivex-sound-'));
    const runtime = path.join(dir, 'runtime');
    fs.mkdirSync(path.join(runtime, 'pulse'), {recursive: true, mode: 0o700});
    fs.chmodSync(runtime, 0o700);
    for (const home of ['home', 'client-home']) fs.mkdirSync(path.join(dir, home));
    const socket = path.join(runtime, 'pulse', 'native');
    const script = path.join(dir, 'server.pa');
    fs.writeFileSync(script,
        `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\n` +
        `load-module module-null-sink sink_name=jivex rate=${sink_rate} channels=1\n` +
        'set-default-sink jivex\nset-default-source jivex.monitor\n');
    const daemon_conf = path.join(dir, 'daemon.conf');
    fs.writeFileSync(daemon_conf, `default-sample-rate = ${rate}\ndefault-sample-channels = 1\n`);
    const client_conf = path.join(dir, 'client.conf');
    fs.writeFileSync(client_conf, 'autospawn = no\n');
    // What a client is given: the server by its socket, a home of its own,
    // and never a server started on its own.
    const env = {PULSE_SERVER: `unix:${socket}`, PULSE_CLIENTCONFIG: client_conf,
                 HOME: path.join(dir, 'client-home')};
    const tools = Object.assign({}, process.env, env, {HOME: path.join(dir, 'home')});
    const server = spawn('pulseaudio', ['--daemonize=no', '-n', `--file=${script}`,
                                        '--exit-idle-time=-1', '--use-pid-file=no'], {
        env: Object.assign({}, tools, {PULSE_RUNTIME_PATH: path.join(runtime, 'pulse'),
                                       PULSE_CONFIG: daemon_conf,
                                       XDG_RUNTIME_DIR: runtime,
                                       XDG_CONFIG_HOME: path.join(dir, 'config')}),
        stdio: 'ignore'});
    const stop = async () => {
        if (server.exitCode === null && server.signalCode === null) {
            const ended = new Promise((resolve) => server.once('exit', resolve));
            server.kill();
            await ended;
        }
        fs.rmSync(dir, {recursive: true, force: true});
    };
    for (let tries = 0; ; ++tries) {
        if (spawnSync('pactl', ['info'], {env: tools}).status === 0) break;
        if (tries > 200 || server.exitCode !== null) {
            await stop();
            throw new Error('the sound server did not start');
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }

    // The sink's monitor from now until stop(). Each read's last sample was
    // at the sink no later than the read arrived: each sample is placed by
    // the least delayed read of the two seconds around it (the sink's clock
    // and ours drift apart by a few in ten thousand).
    const record = () => {
        const parec = spawn('parec', ['--device=jivex.monitor', '--raw', '--format=float32le',
                                      `--rate=${sink_rate}`, '--channels=1', '--latency-msec=2'],
                            {env: tools, stdio: ['ignore', 'pipe', 'ignore']});
        const chunks = [], reads = [];  // reads: [samples so far, arrival - their time]
        let bytes = 0;
        parec.stdout.on('data', (chunk) => {
            const arrived = now_ms();
            chunks.push(chunk);
            bytes += chunk.length;
            const count = Math.floor(bytes / 4);
            reads.push([count, arrived - count * 1000 / sink_rate]);
        });
        const time_ms = (i) => {
            let offset = Infinity;
            for (const [count, read_offset] of reads)
                if (Math.abs(count - i) <= sink_rate) offset = Math.min(offset, read_offset);
            return offset + i * 1000 / sink_rate;
        };
        return {
            stop: async () => {
                const ended = new Promise((resolve) => parec.once('exit', resolve));
                parec.kill();
                await ended;
                const all = Buffer.concat(chunks);
                const samples = new Float32Array(Math.floor(all.length / 4));
                for (let i = 0; i < samples.length; ++i) samples[i] = all.readFloatLE(4 * i);
                return {samples, rate: sink_rate, time_ms};
            },
        };
    };
    // The playback streams the server holds now.
    const streams = () => spawnSync('pactl', ['list', 'short', 'sink-inputs'], {env: tools})
        .stdout.toString().split('\n').filter((line) => line.trim()).length;
    // What the server says of a client's stream now: {latency_ms, what} (the
    // stream's buffer and the sink's; its format, and how it is resampled);
    // null if the client has none.
    const stream_of = (client) => {
        const out = spawnSync('pactl', ['list', 'sink-inputs'], {env: Object.assign({}, tools, {LC_ALL: 'C'})});
        for (const block of out.stdout.toString().split(/^Sink Input #/m)) {
            if (!block.includes(`application.name = "${client}`)) continue;
            const field = (name) => (new RegExp(`${name}: (.*)`).exec(block) || [0, ''])[1].trim();
            const usec = (name) => Number(field(`${name} Latency`).replace(' usec', '')) || 0;
            return {latency_ms: (usec('Buffer') + usec('Sink')) / 1000,
                    what: `${field('Sample Spec\\w*')}, resampled by ${field('Resample method')}`};
        }
        return null;
    };
    return {env, record, streams, stop, stream_of};
}
