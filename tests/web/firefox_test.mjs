// The page's cases in firefox (cases.mjs).
import {run_cases} from './cases.mjs';

run_cases('firefox');
