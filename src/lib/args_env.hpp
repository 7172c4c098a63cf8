// Text functions around process start: splitting a command line into arguments, escaping
// an argument so the splitter gives it back, "NAME=VALUE" lists without duplicate names,
// and an environment list filled from the registry's "env/" key.
#pragma once

#include "lib/vector.hpp"

#include <cstddef>

// Appends `arg` escaped to the byte vector: a backslash, white space or a quote gets a
// backslash before it; an empty argument becomes "" so it still counts. No terminator.
// 0; 1 wrong element size or no argument; 2 or 3 a push failed (the vector is cut back
// to where it was).
int e_escape_arg(vector *bytes, const char *arg);

// Splitting rules shared by the four splitters: leading white space is skipped; unquoted
// white space ends an argument (each byte of the run becomes NUL); a double quote toggles
// the quoted state and is removed; an unquoted single quote opens a section that the next
// single quote closes (both removed); inside either kind of quotes the other quote is an
// ordinary byte. With `escapes`, a backslash before b, n, r, t or v stays as it is, before
// any other byte it is removed and that byte is taken literally, and at the end of the
// text it is removed. Removed bytes shift the rest of the text to the left.

// Pointers to the pieces of `text` (changed in place) in `array`, NULL after the last.
// `capacity` entries fit, so at most capacity - 1 arguments: a text with more gives -1,
// with the entries stored reset to NULL; nothing is ever written past the array.
// Result: the count, or -1 when capacity is below 2.
int e_parse_argument_mutable_static(char *text, char **array, size_t capacity, int escapes);
// As above on a copy of `text`; each argument is a separate heap copy the caller frees.
// -1 also when memory is exhausted (no copies are left behind, the entries are NULL).
int e_parse_argument_immutable_static(const char *text, char **array, size_t capacity, int escapes);
// One pointer per argument appended to the pointer vector (no NULL). The count appended,
// or -1 (wrong element size, or a push failed: the vector keeps its former length).
int e_parse_argument_mutable_dynamic(char *text, vector *args, int escapes);
// As above with heap copies the caller frees; on failure none is left behind.
int e_parse_argument_immutable_dynamic(const char *text, vector *args, int escapes);

// Appends "NAME=VALUE" and its NUL to a raw block of such texts unless the name is already
// among the entries from offset `start`. 0 appended (or present with `keep`); 1 wrong
// element size; 2 `start` beyond the block; 3 no "="; 4 name present; 5 push failed.
int e_append_raw_environment_variable(vector *block, const char *pair, int keep, size_t start);
// 1 when an entry of the pointer vector has the name of `text` (up to its first "=", or
// all of it); 0 when none has; 1 also for a NULL or wrongly sized vector.
int e_has_environment_variable(const vector *env, const char *text);
// Appends the pointer `pair` itself when its name is not present. 0 appended; 1 NULL or
// wrongly sized vector; 2 no "="; 3 name present; 4 push failed.
int e_insert_environment_variable(vector *env, const char *pair);
// Appends a heap copy of each variable of the registry's "env/" key whose name `env` does
// not hold yet: a value gives NAME=VALUE, a key NAME= followed by its values joined by ":".
// 0 done (also without a registry); 1 wrong element size, or a read or allocation failed
// (what was appended stays); 2 no working buffer.
int e_reload_environment(vector *env);
