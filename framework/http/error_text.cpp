// The two text tables of the HTTP client and the texts of http_error_t.

#include <map>

#include "framework/http/client.h"

namespace http {
namespace {

// Built on the first call and kept for the rest of the program. A function-local static is
// initialized once even when several threads call, and a static initializer in another file that
// asks for a text finds the table ready. The mapped values point to string literals, so a caller
// may keep one without copying it.
const std::map<uint32_t, const char*>& error_table() {
  // The key is the Win32 error number, with WinHTTP's own numbers from 12001 up. A number may
  // stand here once: of two entries with the same key the map keeps one and drops the other, and
  // the compiler does not complain. A text split over several literals needs a blank at the end of
  // each piece but the last, as in 122, because the pieces are joined as they stand.
  static const std::map<uint32_t, const char*> table = {
      {6, "The handle is invalid."},
      {8, "Not enough memory was available to complete the requested operation."},
      {18, "There are no more files."},
      {50, "The request is not supported."},
      {122,
       "The size, in bytes, of the buffer supplied to a function was insufficient to contain the returned "
       "data. For more information, see the specific function."},
      {259, "No more data is available."},
      {12001, "Obsolete; no longer used."},
      {12002, "The request has timed out."},
      {12004, "An internal error has occurred."},
      {12005, "The URL is not valid."},
      {12006, "The URL specified a scheme other than 'http:' or 'https:'."},
      {12007, "The server name cannot be resolved."},
      {12009, "A request named an option that is not valid."},
      {12011, "The requested option can only be queried, not set."},
      {12012, "The HTTP support of the program has been shut down."},
      {12015, "The login attempt failed. The request may be sent again with other credentials."},
      {12017, "The operation was cancelled, usually because its handle was closed before it completed."},
      {12018, "The handle passed is of the wrong type for the requested operation."},
      {12019, "The requested operation cannot be carried out because the handle is not in the right state."},
      {12029, "Returned if connection to the server failed."},
      {12030,
       "The connection with the server has been reset or terminated, or an incompatible SSL protocol was "
       "encountered. For example, WinHTTP version 5.1 does not support SSL2 unless the client specifically "
       "enables it."},
      {12032, "The WinHTTP function failed. The desired function can be retried on the same request handle."},
      {12037, "The server's certificate has expired or is not yet valid."},
      {12038, "The host name in the server's certificate does not match the name that was requested."},
      {12044, "Returned by WinHttpReceiveResponse when the server requests client authentication"},
      {12045, "The server's certificate was issued by a certification authority that is not trusted."},
      {12057, "The revocation status of the server's certificate could not be checked."},
      {12100, "The requested operation cannot be done before the request has been opened."},
      {12101, "The requested operation cannot be done before the request has been sent."},
      {12102, "The requested operation cannot be done after the request has been sent."},
      {12103, "The requested operation cannot be done after the request has been opened."},
      {12150, "The requested header could not be found."},
      {12152, "The server response cannot be parsed."},
      {12154, "Obsolete; no longer used."},
      {12155, "Obsolete; no longer used."},
      {12156,
       "The redirection failed, because the scheme changed or because more redirects were met than are "
       "followed."},
      {12157, "An error occurred in the secure channel to the server."},
      {12166, "The automatic proxy configuration script contains an error."},
      {12167, "The automatic proxy configuration script could not be downloaded."},
      {12169, "The server's certificate is not valid."},
      {12170, "The server's certificate has been revoked."},
      {12172, "Obsolete; no longer used."},
      {12175, "One or more errors were found in the secure connection or in the server's certificate."},
      {12178, "No proxy could be found automatically for the request."},
      {12179, "The server's certificate is not meant for server authentication."},
      {12180, "The proxy service could not find a proxy for the request."},
      {12181, "The response carries more headers than are accepted."},
      {12182, "The response headers are larger than is accepted."},
      {12183, "A chunk header of the response is larger than is accepted."},
      {12184, "The response is larger than the part of it that may be skipped."},
      {12185, "The client certificate has no private key."},
      {12186, "The private key of the client certificate cannot be used."},
  };
  // A const reference copies nothing and lets no caller add an entry; with no writer after
  // construction, concurrent lookups need no lock.
  return table;
}

// Built once like error_table(), but its numbers are a separate set of keys: a status looked up in
// the other table would find nothing or an unrelated text.
const std::map<uint32_t, const char*>& status_table() {
  // Keys 1 and 2 are not HTTP statuses but mark a malformed response, so they carry a sentence
  // where the others carry the number and its phrase. Code that prints one of these texts need not
  // put the number in front. Some statuses have no entry, 306 and 429 among them.
  static const std::map<uint32_t, const char*> table = {
      {1, "The response's status line was malformed."},
      {2, "The response's headers were malformed."},
      {100, "100 Continue"},
      {101, "101 Switching Protocols"},
      {200, "200 OK"},
      {201, "201 Created"},
      {202, "202 Accepted"},
      {203, "203 Non-Authoritative Information"},
      {204, "204 No Content"},
      {205, "205 Reset Content"},
      {206, "206 Partial Content"},
      {300, "300 Multiple Choices"},
      {301, "301 Moved Permanently"},
      {302, "302 Found"},
      {303, "303 See Other"},
      {304, "304 Not Modified"},
      {305, "305 Use Proxy"},
      {307, "307 Temporary Redirect"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {402, "402 Payment Required"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {405, "405 Method Not Allowed"},
      {406, "406 Not Acceptable"},
      {407, "407 Proxy Authentication Required"},
      {408, "408 Request Time-out"},
      {409, "409 Conflict"},
      {410, "410 Gone"},
      {411, "411 Length Required"},
      {412, "412 Precondition Failed"},
      {413, "413 Request Entity Too Large"},
      {414, "414 Request URI Too Large"},
      {415, "415 Unsupported Media Type"},
      {416, "416 Requested Range Not Satisfiable"},
      {417, "417 Expectation Failed"},
      {500, "500 Internal Server Error"},
      {501, "501 Not Implemented"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {504, "504 Gateway Timeout"},
      {505, "505 HTTP Version Not Supported"},
  };
  return table;
}

// Both tables exist before main() runs, so that clients on several threads only read them.
[[maybe_unused]] const bool k_tables_built = (error_table(), status_table(), true);

}  // namespace

// Null means the number has no entry, so a caller must test the result before making a string of
// it: 12002 gives "The request has timed out.", 12003 gives null.
const char* error_description(uint32_t error_number) {
  const auto& table = error_table();
  // The table is const, so the lookup has to be find(): operator[] would insert an entry for an
  // unknown number.
  const auto it = table.find(error_number);
  return it == table.end() ? nullptr : it->second;
}

// Null for a status without an entry, as in error_description(): 404 gives "404 Not Found", 429
// gives null.
const char* status_line(uint32_t status) {
  const auto& table = status_table();
  const auto it = table.find(status);
  return it == table.end() ? nullptr : it->second;
}

// Takes its text from the table, so it suits errors for which the caller has no message of its
// own.
http_error_t::http_error_t(uint32_t error_number) : m_code(error_number) {
  const char* description = error_description(error_number);
  m_text = "Win32 Error(" + std::to_string(error_number) + ")";
  // The null test must come before the concatenation, which cannot take a null pointer. 12002
  // becomes "Win32 Error(12002) The request has timed out."; 5 has no entry and becomes "Win32
  // Error(5) : ", ending in a blank.
  m_text += description ? std::string(" ") + description : std::string(" : ");
}

// The caller supplies the message and the table is not consulted, even for a number it holds. An
// empty system_text gives the same text as the constructor above gives for an unknown number.
http_error_t::http_error_t(uint32_t error_number, const std::string& system_text)
    : m_text("Win32 Error(" + std::to_string(error_number) + ") : " + system_text), m_code(error_number) {}

// The status goes into the same m_code that holds a Win32 number in the other constructors, and
// the text gets no "Win32 Error" prefix.
http_error_t::http_error_t(http_status_t status) : m_code(status.value) {
  const char* line = status_line(status.value);
  // A status without an entry, such as 429, leaves m_text unset here, so only m_code tells what
  // happened.
  if (line) m_text = line;
}

}  // namespace http
