#pragma once
// The options of the benchmarks and the decoder demo: --help (or -h) prints the
// usage and ends the program with status 0; an option it does not know, or one
// without its value, ends it with status 2 and a message, before anything runs.
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace brennix::bench {

// -1: go on; otherwise the status to end with. `valued` are the options that take
// a value; `positionals` is how many plain arguments the program takes.
inline int CheckCommandLine(int argc, char** argv, const char* usage, std::initializer_list<const char*> valued,
                            int positionals = 0) {
  const char* program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : (argc > 0 ? argv[0] : "program");
  int plain = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::printf("%s", usage);
      return 0;
    }
    bool takesValue = false;
    for (const char* name : valued) takesValue = takesValue || !std::strcmp(arg, name);
    if (takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value (see --help)\n", program, arg);
        return 2;
      }
      ++i;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", program, arg);
      return 2;
    } else if (++plain > positionals) {
      std::fprintf(stderr, "%s: unexpected argument %s (see --help)\n", program, arg);
      return 2;
    }
  }
  return -1;
}

}  // namespace brennix::bench
