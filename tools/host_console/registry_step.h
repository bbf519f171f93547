// The scenario step that changes the provider's configuration key from
// another process, as the configuration dialog of another program or an
// administrator's "reg add" does on a desk:
//
//   registry set <value> REG_SZ|REG_DWORD <data>
//   registry delete <value>
//
// The step becomes the arguments of Windows' reg.exe for the key, which
// each runner hands to a program of its own: the native console to zk2-reg
// (the stand-in's reg.exe, on the prefix's system.reg), the Wine runner to
// "wine reg" (with /reg:64, the view the provider reads).
#pragma once

#include <string>
#include <vector>

// The reg.exe arguments of the step's words (the words after "registry"),
// for the key "HKLM\<keyPath>"; empty with what is wrong in `error`.
std::vector<std::string> registryStepArguments(const std::vector<std::string>& words,
                                               const std::string& keyPath, std::string& error);

// What the step's words and their order are, for help and error texts.
extern const char kRegistryStepUsage[];
