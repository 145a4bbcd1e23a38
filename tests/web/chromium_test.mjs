// The page's cases in chromium (cases.mjs).
import {run_cases} from './cases.mjs';

run_cases('chromium');
