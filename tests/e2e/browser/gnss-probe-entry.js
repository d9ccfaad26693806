// Bench-only bundle entry (bench/gnss-recording.mjs): the real page start-up plus the
// recording and the state saving it is measured against.
import '../../../page/main.js';
import { store } from '../../../page/store.js';
import { saveState } from '../../../page/frame/state/autosave.js';
import { createTrackFromPoints } from '../../../page/gnss/geodata-links.js';
import { startRecording, recordFix, stopRecording, recordingTrack, flushJournal } from '../../../page/gnss/recording.js';

globalThis.__gnssProbe = { store, saveState, createTrackFromPoints, startRecording, recordFix, stopRecording, recordingTrack, flushJournal };
