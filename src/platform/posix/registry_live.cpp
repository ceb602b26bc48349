// The registry as the live system would present it: network interfaces and their addresses,
// gateways and adapter descriptions, in the layout the adapter walk reads.
//
// Not built yet: the live source is an empty registry, so every RegistryOpen fails and the tool
// finds no adapter. Until it exists, run the tool with a .reg file (Settings::registryFile).
#include "platform/posix/registry_source.h"

namespace plat::posix {

RegTree LiveSystemRegistry() {
    return RegTree{};
}

}  // namespace plat::posix
