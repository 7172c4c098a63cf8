// The spawn family: list (l) or vector (v) arguments, PATH search (p), own environment (e),
// or an exec configuration of the caller's (x). Mode 1 waits for the child; any other does not.
// Results as e_spawnxve: the pid, the exit status when waiting, or the failure value.
#pragma once

#include "lib/exec.hpp"

#include <cstdarg>

int64_t e_spawnl(int mode, const char *path, const char *arg, ...);
int64_t e_spawnle(int mode, const char *path, const char *arg, ...); // ..., NULL, envp
int64_t e_spawnlp(int mode, const char *file, const char *arg, ...);
int64_t e_spawnlpe(int mode, const char *file, const char *arg, ...); // ..., NULL, envp
int64_t e_spawnv(int mode, const char *path, char *const argv[]);
int64_t e_spawnve(int mode, const char *path, char *const argv[], char *const envp[]);
int64_t e_spawnvp(int mode, const char *file, char *const argv[]);
int64_t e_spawnvpe(int mode, const char *file, char *const argv[], char *const envp[]);
int64_t e_spawnxl(const e_exec_config *config, const char *path, const char *arg, ...);
int64_t e_spawnxle(const e_exec_config *config, const char *path, const char *arg, ...); // ..., NULL, envp
int64_t e_spawnxv(const e_exec_config *config, const char *path, char *const argv[]);

