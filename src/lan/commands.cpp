#include "lan/commands.h"

#include "lan/scan.h"

namespace lan {

std::vector<std::uint16_t> read_ports(const host::ArgReader& args) {
    constexpr const char* key = "ports";
    const nlohmann::json* value = args.optional_value(key);
    if (!value) return {std::begin(default_ports), std::end(default_ports)};
    if (!value->is_array())
        args.invalid(key, "invalid type: " + host::ArgReader::found_text(*value) + ", expected a sequence");
    std::vector<std::uint16_t> ports;
    ports.reserve(value->size());
    // Each element is judged in place as a u16 argument, with its texts; nothing is
    // copied, so an element of any depth costs no more than a number.
    for (const nlohmann::json& element : *value)
        ports.push_back(static_cast<std::uint16_t>(args.integer_in(key, element, 0, 65535)));
    return ports;
}

host::CommandResult lan_discover(const host::ArgReader& args) {
    const std::vector<std::uint16_t> ports = read_ports(args);
    ScanResult result = scan_lan(ports);
    if (result.error) return host::CommandResult::failure(*result.error);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const LanServer& server : result.servers) list.push_back(to_json(server));
    return host::CommandResult::success(std::move(list));
}

void register_commands(host::CommandTable& table) {
    table.add_blocking("lan_discover", lan_discover);
}

}  // namespace lan
