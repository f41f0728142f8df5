// The printing command bodies: argument reading in each command's key order, the
// payload first, then the job.
#include "printing/commands.h"

#include <limits>

namespace printing {

namespace {

RawData read_raw_data(const host::ArgReader& args) {
    std::optional<RawData> data = parse_raw_data(args.required_value("data"));
    // The next line dereferences data, so this call has to leave the function by itself and must
    // not return here.
    if (!data) args.invalid("data", raw_data_mismatch_reason);
    return std::move(*data);
}

}  // namespace

// Starting from an explicit array makes an empty printer list come out as [] and not as null.
nlohmann::ordered_json printers_json(const std::vector<PrinterEntry>& printers) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : printers) list.push_back(to_json(entry));
    return list;
}

// Arguments are read first, then the payload is decoded, and the spooler is opened last. A bad
// payload therefore fails before any spooler exists. An empty status text from the spooler step
// means success.
host::CommandResult print_raw(const host::ArgReader& args, const PrintingServices& services) {
    std::string printer = args.required_string("printer");
    RawData data = read_raw_data(args);
    std::optional<std::string> job_name = args.optional_string("jobName");

    PrintDataResult decoded = decode_print_data(std::move(data));
    if (!decoded.ok()) return host::CommandResult::failure(std::move(decoded.error));

    std::unique_ptr<platform::Spooler> spooler = services.spooler();
    // The printer name is trimmed here, while the job name goes on as given; the default replaces
    // an absent name, not an empty one.
    PrintStatus status = spool_raw_job(*spooler, std::string(trim_unicode_space(printer)), decoded.bytes,
                                       job_name.value_or(std::string(default_job_name)));
    if (!status.empty()) return host::CommandResult::failure(std::move(status));
    return host::CommandResult::success(nullptr);
}

host::CommandResult print_tcp(const host::ArgReader& args, const PrintingServices& services) {
    std::string host_text = args.required_string("host");
    // Reading accepts the whole 16-bit range, and check_printer_port narrows it later. Port 80
    // thus passes here and gets the refusal text as a command failure.
    std::optional<std::int64_t> port = args.optional_integer_in("port", 0, 65535);
    RawData data = read_raw_data(args);
    // A large value is no error: clamp_print_timeout brings it down to 30,000 ms.
    std::optional<std::int64_t> timeout_ms = args.optional_integer_in("timeoutMs", 0, std::numeric_limits<std::int64_t>::max());

    // The payload is judged before the port and the host.
    PrintDataResult decoded = decode_print_data(std::move(data));
    if (!decoded.ok()) return host::CommandResult::failure(std::move(decoded.error));

    const std::int64_t port_number = port.value_or(default_printer_port);
    // Beyond refusing the port, this check keeps the number within 9100 to 9199, so the cast to 16
    // bits below loses nothing. It comes before the host check, so with both wrong the port is
    // reported.
    if (auto refusal = check_printer_port(port_number)) return host::CommandResult::failure(std::move(*refusal));
    std::optional<std::string> printer_host = check_printer_host(host_text);
    if (!printer_host) return host::CommandResult::failure("invalid printer host");

    // The checked, trimmed host is sent, not the raw host_text.
    SendStatus status = services.send(*printer_host, static_cast<std::uint16_t>(port_number), decoded.bytes,
                                      clamp_print_timeout(timeout_ms));
    if (!status.empty()) return host::CommandResult::failure(std::move(status));
    return host::CommandResult::success(nullptr);
}

host::CommandResult list_printers(const host::ArgReader&, const PrintingServices& services) {
    std::unique_ptr<platform::Spooler> spooler = services.spooler();
    PrinterList list = enumerate_printers(*spooler);
    // An error wins over the list: printers found before it are not passed on.
    if (!list.error.empty()) return host::CommandResult::failure(std::move(list.error));
    return host::CommandResult::success(printers_json(list.printers));
}

// Default services mean the system spooler and real network sending with the system resolver.
void register_commands(host::CommandTable& table) { register_commands(table, PrintingServices{}); }

void register_commands(host::CommandTable& table, PrintingServices services) {
    // The three bodies share one constant set of services, which lives as long as any of them is
    // held. Capturing a reference to the parameter instead would dangle once this function
    // returns.
    auto shared = std::make_shared<const PrintingServices>(std::move(services));
    table.add_blocking("print_raw", [shared](const host::ArgReader& args) { return print_raw(args, *shared); });
    table.add_blocking("print_tcp", [shared](const host::ArgReader& args) { return print_tcp(args, *shared); });
    table.add_blocking("list_printers", [shared](const host::ArgReader& args) { return list_printers(args, *shared); });
}

}  // namespace printing
