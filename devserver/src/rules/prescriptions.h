#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace httplib {
struct Request;
}

namespace devserver {

// The largest prescription file, and the largest request body that may carry one (the file
// plus the form's other parts); a bigger upload is refused before it is read.
constexpr size_t kPrescriptionFileLimit = 10 * 1024 * 1024;
constexpr size_t kPrescriptionBodyLimit = kPrescriptionFileLimit + 64 * 1024;

// The content type a file's first bytes show (image/jpeg, image/png, image/webp or
// application/pdf), or "" for anything else. The type the sender claims is not trusted.
std::string sniff_prescription_type(std::string_view content);

// A sender's file name as it may be shown: path separators and control characters removed,
// at most 255 bytes, never empty ("prescription" then).
std::string display_file_name(std::string_view name);

// True when the request is an upload of a prescription whose declared body is larger than
// kPrescriptionBodyLimit (answered 413 before the body is read).
bool prescription_upload_too_large(const httplib::Request& req);

// POST /prescriptions (multipart) and GET /prescriptions/{id}. Files are kept under
// `data_dir`/prescriptions with a name of the server's own making.
void register_prescriptions(Router& router, Store& store, Clock clock, const std::string& data_dir);

// GET /prescriptions (the same readers): page, per_page, patient_id, follow_up_due=1 (a
// follow-up date at most three days ahead, past ones included); newest first, each row as
// GET /prescriptions/{id} answers it. GET /attachments/{id}/download (sales.view or
// patients.view): the file as an attachment of its sniffed type, with nosniff; 404 for a
// file of another company or one whose stored name is not the server's own.

// Two demo prescriptions of the first company, one with a PNG scan and one with a PDF.
void seed_demo_prescriptions(Store& store, const std::string& data_dir, const Clock& clock);

}  // namespace devserver
