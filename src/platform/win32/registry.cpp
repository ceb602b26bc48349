// SPDX-License-Identifier: Apache-2.0
// The registry on Win32: advapi32's own keys below HKEY_LOCAL_MACHINE. A RegistryKey is the HKEY.
#include "platform/registry.h"

#include <windows.h>

namespace plat {
namespace {

HKEY K(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

RegistryKey RegistryOpen(std::string_view path, bool fullAccess) {
    HKEY key = nullptr;
    const std::string name(path);
    const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0,
                                  fullAccess ? KEY_ALL_ACCESS : KEY_READ, &key);
    return rc == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(key) : nullptr;
}

bool RegistrySubkeyName(RegistryKey key, std::uint32_t index, std::size_t bufferSize,
                        std::string& name) {
    if (key == nullptr || bufferSize == 0) {
        return false;
    }
    std::string buffer(bufferSize, '\0');
    if (RegEnumKeyA(K(key), index, buffer.data(), static_cast<DWORD>(bufferSize)) !=
        ERROR_SUCCESS) {
        return false;
    }
    buffer.resize(lstrlenA(buffer.c_str()));
    name = buffer;
    return true;
}

bool RegistryValue(RegistryKey key, std::string_view name, std::size_t bufferSize,
                   std::vector<std::uint8_t>& data) {
    data.clear();
    if (key == nullptr) {
        return false;
    }
    const std::string valueName(name);
    std::vector<std::uint8_t> buffer(bufferSize, 0);
    DWORD type = 0;
    DWORD length = static_cast<DWORD>(bufferSize);
    const LONG rc = RegQueryValueExA(K(key), valueName.c_str(), nullptr, &type,
                                     buffer.empty() ? nullptr : buffer.data(), &length);
    if (rc != ERROR_SUCCESS) {
        return false;  // missing, or longer than the buffer (ERROR_MORE_DATA)
    }
    buffer.resize(length);
    data = std::move(buffer);
    return true;
}

void RegistryClose(RegistryKey key) {
    if (key != nullptr) {
        RegCloseKey(K(key));
    }
}

}  // namespace plat
