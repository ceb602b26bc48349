// SPDX-License-Identifier: Apache-2.0
#include "netenv/adapters.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diag/trace.h"
#include "platform/registry.h"
#include "shared/catalogue.h"
#include "shared/status_box.h"

namespace {

// Buffer sizes of the walk: key names and values are read into 128 bytes, the DHCP switch into
// a 4-byte number. A value that does not fit counts as absent.
constexpr std::size_t kNameBuffer = 128;
constexpr std::size_t kValueBuffer = 128;
constexpr std::size_t kNumberBuffer = 4;

// NT family.
constexpr std::string_view kNtInterfaces =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
constexpr std::string_view kNtAdapterClass =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
// 9x family: three lists paired by position.
constexpr std::string_view kBindings = "System\\CurrentControlSet\\Services\\Class\\NetTrans";
constexpr std::string_view kAdapters9x = "System\\CurrentControlSet\\Services\\Class\\Net";
constexpr std::string_view kLeases = "System\\CurrentControlSet\\Services\\VxD\\DHCP";

// An open key, closed when it goes out of scope, so that every key is closed before the walk
// moves on.
class Key {
  public:
    Key(std::string_view path, bool fullAccess) : key_(plat::RegistryOpen(path, fullAccess)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) {
            plat::RegistryClose(key_);
        }
    }
    explicit operator bool() const { return key_ != nullptr; }
    plat::RegistryKey get() const { return key_; }

    std::optional<std::string> SubkeyName(std::uint32_t index) const {
        std::string name;
        if (!plat::RegistrySubkeyName(key_, index, kNameBuffer, name)) {
            return std::nullopt;
        }
        return name;
    }

    // A text value up to its first terminator: of a list of texts, the first.
    std::optional<std::string> Text(std::string_view name) const {
        std::vector<std::uint8_t> data;
        if (!plat::RegistryValue(key_, name, kValueBuffer, data)) {
            return std::nullopt;
        }
        std::string text(data.begin(), data.end());
        const std::size_t zero = text.find('\0');
        if (zero != std::string::npos) {
            text.resize(zero);
        }
        return text;
    }

    std::optional<std::uint32_t> Number(std::string_view name) const {
        std::vector<std::uint8_t> data;
        if (!plat::RegistryValue(key_, name, kNumberBuffer, data)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
        }
        return value;
    }

    // Four bytes in network byte order as a dotted text, first byte first. A value shorter
    // than four bytes is no address.
    std::optional<std::string> AddressBytes(std::string_view name) const {
        std::vector<std::uint8_t> data;
        if (!plat::RegistryValue(key_, name, kValueBuffer, data) || data.size() < 4) {
            return std::nullopt;
        }
        return std::to_string(data[0]) + "." + std::to_string(data[1]) + "." +
               std::to_string(data[2]) + "." + std::to_string(data[3]);
    }

  private:
    plat::RegistryKey key_;
};

std::string SubkeyPath(std::string_view parent, std::string_view name) {
    std::string path(parent);
    path.push_back('\\');
    path.append(name);
    return path;
}

// A leased or server address that means "none".
bool IsUnusableAddress(std::string_view text) {
    return text.find("0.0.0.0") != std::string_view::npos ||
           text.find("255.255.255.255") != std::string_view::npos;
}

// What the NT family adds to a record: the instance id just matched, and the hardware id of the
// adapter subkey it was read from.
struct NtIdentity {
    std::string_view instanceId;
    const std::optional<std::string>& hardwareId;
    bool afterFixedMatch;
};

bool TableFull() {
    return PROC_PROF.NetAdapterNum >= kMaxNetAdapters;
}

void RecordAdapter(std::string_view matched, const std::optional<std::string>& device,
                   std::string_view description, const NtIdentity* nt) {
    if (TableFull()) {
        return;  // the table holds 32 adapters; later ones are not recorded
    }
    NetAdapter& record = PROC_PROF.NetAdapters[PROC_PROF.NetAdapterNum];
    record.PCIP = matched;
    DebugTrace("PCIP = %s", record.PCIP.c_str());
    record.PCIPPart = SplitAddress(record.PCIP);
    if (device) {
        record.DUTIP = *device;
        DebugTrace("DUTIP = %s", record.DUTIP.c_str());
        if (record.DUTIP.contains(".")) {
            record.DUTIPPart = SplitAddress(record.DUTIP);
        }
    }
    record.DriverDesc = description;
    if (nt != nullptr) {
        record.NetCfgInstanceId = nt->instanceId;
        if (nt->hardwareId) {
            record.MatchingDeviceId = *nt->hardwareId;
            if (nt->afterFixedMatch) {
                DebugTrace("szTmpValue3-1 = %s", record.MatchingDeviceId.c_str());
            } else {
                DebugTrace("szTmpValue3 = %s", record.MatchingDeviceId.c_str());
            }
        }
    }
    ++PROC_PROF.NetAdapterNum;
}

// One subkey of the network adapter class that has an instance id.
struct ClassAdapter {
    std::string instanceId;
    std::optional<std::string> description;
    std::optional<std::string> hardwareId;
};

// The network adapter class, read once per walk: every interface that matches an active address
// needs the adapters whose instance id contains the interface's name, and reading the class
// anew for each of them (every subkey opened for every interface) made start-up grow with the
// square of the number of adapters. The adapters keep their enumeration order; for each length
// of interface name asked for, every text of that length inside an instance id leads to the
// adapters whose id holds it, so a lookup costs no more than the adapters it finds.
class AdapterClass {
  public:
    // False when the class key cannot be opened; the walk then records no NT adapter.
    bool Load() {
        if (loaded_) {
            return opened_;
        }
        loaded_ = true;
        Key adapters(kNtAdapterClass, false);
        if (!adapters) {
            return false;
        }
        opened_ = true;
        for (std::uint32_t j = 0;; ++j) {
            const auto name = adapters.SubkeyName(j);
            if (!name) {
                break;
            }
            Key adapter(SubkeyPath(kNtAdapterClass, *name), false);
            if (!adapter) {
                continue;
            }
            auto instance = adapter.Text("NetCfgInstanceId");
            if (!instance) {
                continue;
            }
            adapters_.push_back({std::move(*instance), adapter.Text("DriverDesc"),
                                 adapter.Text("MatchingDeviceId")});
        }
        return true;
    }

    const std::vector<ClassAdapter>& adapters() const { return adapters_; }

    // Positions of the adapters whose instance id contains `name` (case-sensitive), in
    // enumeration order.
    const std::vector<std::uint32_t>& Holding(std::string_view name) {
        if (name.empty()) {
            if (all_.size() != adapters_.size()) {
                all_.clear();
                for (std::uint32_t i = 0; i < adapters_.size(); ++i) {
                    all_.push_back(i);
                }
            }
            return all_;
        }
        const auto [index, added] = byLength_.try_emplace(name.size());
        if (added) {
            BuildIndex(name.size(), index->second);
        }
        const auto found = index->second.find(name);
        return found == index->second.end() ? none_ : found->second;
    }

  private:
    using Index = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;

    void BuildIndex(std::size_t length, Index& index) const {
        for (std::uint32_t i = 0; i < adapters_.size(); ++i) {
            const std::string_view id = adapters_[i].instanceId;
            for (std::size_t at = 0; at + length <= id.size(); ++at) {
                std::vector<std::uint32_t>& holders = index[id.substr(at, length)];
                if (holders.empty() || holders.back() != i) {
                    holders.push_back(i);  // an id that holds a text twice counts once
                }
            }
        }
    }

    bool loaded_ = false;
    bool opened_ = false;
    std::vector<ClassAdapter> adapters_;
    std::unordered_map<std::size_t, Index> byLength_;
    std::vector<std::uint32_t> all_;
    const std::vector<std::uint32_t> none_;
};

// Records every adapter of the class whose instance id contains the interface's name, until the
// table is full.
void RecordNtAdapters(AdapterClass& adapterClass, const Key& iface, std::string_view ifaceName,
                      std::string_view matched, std::string_view gatewayValue,
                      bool afterFixedMatch) {
    if (!adapterClass.Load()) {
        return;
    }
    for (const std::uint32_t j : adapterClass.Holding(ifaceName)) {
        if (TableFull()) {
            return;
        }
        const ClassAdapter& adapter = adapterClass.adapters()[j];
        if (!adapter.description) {
            continue;
        }
        if (afterFixedMatch) {
            DebugTrace("szTmpValue2-1 = %s", adapter.description->c_str());
        } else {
            DebugTrace("szTmpValue2 = %s", adapter.description->c_str());
        }
        const NtIdentity nt{adapter.instanceId, adapter.hardwareId, afterFixedMatch};
        RecordAdapter(matched, iface.Text(gatewayValue), *adapter.description, &nt);
    }
}

// Nothing after the 32nd record can be kept, so the walk ends there.
void StopWhenFull() {
    DebugTrace("NetAdapterNum = %d: the adapter table is full", static_cast<int>(kMaxNetAdapters));
}

void WalkNt() {
    DebugTrace("2K");
    Key interfaces(kNtInterfaces, false);
    if (!interfaces) {
        DebugTrace("Can not open registry key !!");
        return;
    }
    AdapterClass adapterClass;
    for (std::uint32_t i = 0;; ++i) {
        const auto ifaceName = interfaces.SubkeyName(i);
        if (!ifaceName) {
            break;
        }
        DebugTrace("%s", "");
        DebugTrace("SubKeyName1 = %s", ifaceName->c_str());
        Key iface(SubkeyPath(kNtInterfaces, *ifaceName), false);
        if (!iface) {
            continue;
        }
        const auto fixedAddress = iface.Text("IPAddress");
        if (!fixedAddress) {
            continue;
        }
        DebugTrace("szTmpValue = %s", fixedAddress->c_str());
        for (std::uint32_t a = 0; a < PROC_PROF.ActivePCIPNum && a < kMaxActiveAddresses; ++a) {
            const FixedText<128>& active = PROC_PROF.ActivePCIP[a];
            DebugTrace("PROC_PROF.ActivePCIP[%d] = %s", static_cast<int>(a), active.c_str());
            if (*fixedAddress == active.view()) {
                RecordNtAdapters(adapterClass, iface, *ifaceName, active.view(), "DefaultGateway",
                                 true);
                if (TableFull()) {
                    StopWhenFull();
                    return;
                }
                continue;
            }
            const auto dhcpEnabled = iface.Number("EnableDHCP");
            if (!dhcpEnabled || *dhcpEnabled == 0) {
                continue;
            }
            DebugTrace("DHCP Enable");
            const auto dhcpAddress = iface.Text("DhcpIPAddress");
            if (!dhcpAddress || *dhcpAddress != active.view()) {
                continue;
            }
            RecordNtAdapters(adapterClass, iface, *ifaceName, active.view(), "DhcpDefaultGateway",
                             false);
            if (TableFull()) {
                StopWhenFull();
                return;
            }
        }
    }
}

// The description of the 9x adapter at enumeration index n; the DHCP rule traces its steps.
std::optional<std::string> AdapterDescription9x(std::uint32_t n, bool traced) {
    Key adapters(kAdapters9x, true);
    if (!adapters) {
        return std::nullopt;
    }
    if (traced) {
        DebugTrace("222");
    }
    const auto name = adapters.SubkeyName(n);
    if (!name) {
        return std::nullopt;
    }
    if (traced) {
        DebugTrace("333");
    }
    const std::string path = SubkeyPath(kAdapters9x, *name);
    if (traced) {
        DebugTrace("TmpKeyName2 = %s", path.c_str());
    }
    Key adapter(path, true);
    if (!adapter) {
        return std::nullopt;
    }
    return adapter.Text("DriverDesc");
}

// The 9x "DefaultGateway" text may list several gateways separated by commas; the device is
// reached through the first.
std::optional<std::string> FirstGateway(std::optional<std::string> gateways) {
    if (gateways) {
        const std::size_t comma = gateways->find(',');
        if (comma != std::string::npos) {
            gateways->resize(comma);
        }
    }
    return gateways;
}

void Walk9x() {
    DebugTrace("98");
    Key bindings(kBindings, true);
    if (!bindings) {
        AppendStatus(fixed_msg::kCannotOpenRegistryKey);
        return;
    }
    for (std::uint32_t n = 0;; ++n) {
        const auto bindingName = bindings.SubkeyName(n);
        if (!bindingName) {
            break;
        }
        const std::string bindingPath = SubkeyPath(kBindings, *bindingName);
        DebugTrace("%s", "");
        DebugTrace("TmpKeyName = %s", bindingPath.c_str());
        Key binding(bindingPath, true);
        if (!binding) {
            continue;
        }
        const auto fixedAddress = binding.Text("IPAddress");
        if (!fixedAddress) {
            continue;
        }
        DebugTrace("szTmpValue = %s in 1", fixedAddress->c_str());
        for (std::uint32_t a = 0; a < PROC_PROF.ActivePCIPNum && a < kMaxActiveAddresses; ++a) {
            const FixedText<128>& active = PROC_PROF.ActivePCIP[a];
            DebugTrace("PROC_PROF.ActivePCIP[%d] = %s", static_cast<int>(a), active.c_str());
            if (*fixedAddress == active.view()) {
                DebugTrace("not 0.0.0.0");
                const auto description = AdapterDescription9x(n, false);
                if (!description) {
                    continue;
                }
                RecordAdapter(active.view(), FirstGateway(binding.Text("DefaultGateway")),
                              *description, nullptr);
                continue;
            }
            Key leases(kLeases, true);
            if (!leases) {
                continue;
            }
            const auto leaseName = leases.SubkeyName(n);
            if (!leaseName) {
                continue;
            }
            const std::string leasePath = SubkeyPath(kLeases, *leaseName);
            DebugTrace("DhcpTmpKeyName = %s", leasePath.c_str());
            Key lease(leasePath, true);
            if (!lease) {
                continue;
            }
            const auto leased = lease.AddressBytes("DhcpIPAddress");
            if (!leased || IsUnusableAddress(*leased)) {
                continue;
            }
            DebugTrace("szTmpValue = %s in 2", leased->c_str());
            DebugTrace("PROC_PROF.ActivePCIP[%d] = %s in DHCP", static_cast<int>(a),
                       active.c_str());
            if (*leased != active.view()) {
                continue;
            }
            DebugTrace("111");
            const auto description = AdapterDescription9x(n, true);
            if (!description) {
                continue;
            }
            auto server = lease.AddressBytes("DhcpServer");
            if (server && IsUnusableAddress(*server)) {
                server.reset();
            }
            RecordAdapter(active.view(), server, *description, nullptr);
        }
    }
}

}  // namespace

AddressParts SplitAddress(std::string_view dotted) {
    AddressParts parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = dotted.find('.');
        if (i == parts.size() - 1 || dot == std::string_view::npos) {
            parts[i] = dotted;  // the last part takes everything after the third dot
            break;
        }
        parts[i] = dotted.substr(0, dot);
        dotted.remove_prefix(dot + 1);
    }
    return parts;
}

int Get_Regedit() {
    DebugTrace("Get_Regedit");
    for (NetAdapter& record : PROC_PROF.NetAdapters) {
        record = NetAdapter{};
    }
    switch (PROC_PROF.OsVersionId) {
        case kOsWindows98:
        case kOsWindowsMe:
            Walk9x();
            break;
        case kOsWindows2000:
        case kOsWindowsXp:
            WalkNt();
            break;
        default:
            break;  // no other system keeps its adapters where the walk looks
    }
    return PROC_PROF.NetAdapterNum > 0 ? 1 : 0;
}
