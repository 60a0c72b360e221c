#pragma once
// The folder where the copies of the program keep what they share about their proxy: the
// keeper's socket and the private copy of its configuration, all under one
// policy. A folder counts only when it is a real folder (not a link) of this user that no
// one else may enter (mode 0700) and that the user can write in, as Qt checks the runtime
// folder. Tried in turn: $XDG_RUNTIME_DIR; torvane-<uid> in /tmp, made when missing; and,
// when another user has taken that name first, torvane-<host> in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), made when missing.
#include <optional>
#include <string>
#include <sys/types.h>

struct RuntimeDirPlaces {
    std::string strRuntime; // $XDG_RUNTIME_DIR; empty when unset
    std::string strTmp;     // where torvane-<uid> goes
    std::string strCache;   // where torvane-<host> goes; empty when there is no home
};

// Why strDir is not a folder user uid may keep private files in (a real folder of that user,
// mode 0700, writable by this process when it is that user); empty when it is.
std::string WhyFolderUnfit(const std::string& strDir, uid_t uid);

// The places this process's environment names.
RuntimeDirPlaces RuntimeDirPlacesFromEnvironment();

// The first folder of the places that counts for user uid, making the fallbacks when
// missing; nullopt, with the reason in strError, when none does.
std::optional<std::string> ProxyRuntimeDirAmong(const RuntimeDirPlaces& places, uid_t uid,
                                                std::string& strError);

// The same for this process's user and environment.
std::optional<std::string> ProxyRuntimeDir(std::string& strError);
