#pragma once
// The printing commands of the host: print_raw, print_tcp and list_printers.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "lib/command_body.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printing/network_print.h"
#include "printing/print_data.h"
#include "printing/spooler_print.h"

namespace printing {

// What the commands reach the outside through; tests swap in doubles.
struct PrintingServices {
    std::function<std::unique_ptr<platform::Spooler>()> spooler = platform::system_spooler;
    std::function<SendStatus(const std::string& host, std::uint16_t port, const PrintBytes& bytes,
                             std::chrono::milliseconds timeout)>
        send = [](const std::string& host, std::uint16_t port, const PrintBytes& bytes, std::chrono::milliseconds timeout) {
            return send_to_network_printer(host, port, bytes, timeout, platform::resolve_system);
        };
};

// The command bodies; each reads its keys in the command's order.
host::CommandResult print_raw(const host::ArgReader& args, const PrintingServices& services);
host::CommandResult print_tcp(const host::ArgReader& args, const PrintingServices& services);
host::CommandResult list_printers(const host::ArgReader& args, const PrintingServices& services);

// The printer list as the page receives it, members in the order name, is_default.
nlohmann::ordered_json printers_json(const std::vector<PrinterEntry>& printers);

// Registers the three commands as blocking bodies.
void register_commands(host::CommandTable& table);
void register_commands(host::CommandTable& table, PrintingServices services);

}  // namespace printing
