// The page's cases in webkit (cases.mjs).
import {run_cases} from './cases.mjs';

run_cases('webkit');
