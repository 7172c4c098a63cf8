// Option scanning for the commands: short clusters, long options from a table (full names or
// unambiguous prefixes, as GNU getopt_long takes them), values attached to a short letter
// ("-n5") or from the next argument (after '=' for long options). Allocates nothing, prints
// nothing.
#pragma once

#include <cstdint>

// Room for a row's name, its two dashes and the closing NUL included.
constexpr int E_LONGOPT_NAME = 28;

// One row of a long-option table; the table ends with a row whose name is empty. The name is
// held in the row, so a table is plain data (no pointer to relocate at start-up).
struct e_longoption {
    char name[E_LONGOPT_NAME]; // full spelling with the two dashes, e.g. "--append"
    int code;                  // the equivalent short letter, or 1000+ for a long-only option
};

// A table without rows of its own: "--help" and "--version" still match by prefix.
extern const e_longoption e_standard_options[];

// Scanner state, kept on the caller's stack for one scan.
struct e_option_state {
    char ***argv_ref;           // caller's vector variable, rewritten at the end
    int *argc_ref;              // caller's count variable, rewritten at the end
    char **operands;            // where operands gather in permuting mode (the caller's vector)
    int operand_count;          // operands gathered so far
    char **args;                // the vector being scanned
    int count;                  // number of arguments
    int index;                  // argument being scanned; -1 before the first call
    int charpos;                // next letter of a cluster; -1 after "--name=value"
    int arglen;                 // length of the current argument
    uint8_t permute;            // 1: options and operands mixed; 0: stop at the first operand
    const e_longoption *longopts; // null when the command has no long options
};

// Codes returned by e_getoption besides option letters and long-option codes.
constexpr int E_OPT_END = -1;  // no more options; the caller's count/vector hold the operands
constexpr int E_OPT_HELP = -2; // "--help" was seen
// "--version" that the command's table does not name: the caller hands it, like any code it
// has no case for, to its unknown-switch report, which prints the version line instead.
constexpr int E_OPT_VERSION = -3;
// A prefix of several rows with different codes ("--v" of "--verbose" and "--version"). The
// word is still the current argument; the unknown-switch report names the possibilities.
constexpr int E_OPT_AMBIGUOUS = -4;

void e_initoption(e_option_state *st, int *argc, char ***argv, int permute);
void e_setlongoption(e_option_state *st, const e_longoption *table);

// The next option: a letter (1..255), a long option's code, E_OPT_HELP, E_OPT_VERSION,
// E_OPT_AMBIGUOUS or E_OPT_END. A "--" argument ends the options and is consumed: everything
// after it is an operand. With a table installed, a long option is its row's exact name or a
// prefix of rows that all have one code; "--help" and "--version" count as rows after the
// table's (a row named "--version" replaces that one). Without a table only the exact words
// "--help" and "--version" are known.
int e_getoption(e_option_state *st);

// What the word "--name" or "--name=value" names in `table` by the rule above: a row's code,
// E_OPT_HELP, E_OPT_VERSION, E_OPT_AMBIGUOUS, or 0 when nothing matches. For the commands
// that read their own arguments.
int e_longoption_code(const e_longoption *table, const char *word);

// The rows the ambiguous `word` could mean, as GNU lists them: the first row it is a prefix
// of, then each later one with another code. Calls `each` with every name in turn.
void e_longoption_candidates(const e_longoption *table, const char *word, void (*each)(const char *name, void *ctx),
                             void *ctx);

// Values of the option just returned. 0 done; 1 the option was the last argument;
// 2 no current argument (and, for sizes, a bad suffix or a size beyond 64 bits).
int e_opt_getint(e_option_state *st, int64_t *out);
int e_opt_getsize(e_option_state *st, int64_t *out);
// The value text itself (not a copy), or null when there is none.
char *e_opt_getstr(e_option_state *st);
// The value attached with '=' to the long option just returned, or null when it has none (the
// next argument is then left alone): for options whose value is optional ("--follow[=HOW]").
char *e_opt_getattached(e_option_state *st);
// A value that is one of the words of `choices` (rows without dashes: {"none", 'U'}), given in
// full or as an unambiguous prefix, as GNU reads such values; the row's code. Without a value
// attached with '=', `if_none` when it is not 0, else the value is the next argument. '-'
// (the code of an unknown long option) for a missing value, an unknown word or an ambiguous one.
int e_opt_getchoice(e_option_state *st, const e_longoption *choices, int if_none);

// Multiplier of a size suffix: "" → 1; "K" (or "k") .. "E" → 1024^n; "KB"/"Kb" .. → 1000^n;
// "KiB" .. "EiB" → 1024^n. False for anything else, and for Z and Y, whose multipliers do not
// fit in 64 bits (they would wrap to 0 or to some smaller number). Shared with the size
// parser of the helpers.
bool e_size_suffix(const char *suffix, uint64_t *multiplier);
