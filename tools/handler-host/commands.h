// The commands of tessary-handlers, each given the arguments after its name. Each returns the
// program's exit status: 0 done, 1 a step failed (reported on stderr), 2 bad arguments.
#pragma once

int run_thumbnail(int argc, wchar_t** argv);
int run_properties(int argc, wchar_t** argv);
int run_preview(int argc, wchar_t** argv);
