/*
 * Runs a small Python web server as a child process and lets a test script its answers and inspect
 * what clients sent. Control goes through a private folder: reply() and replyWithFile() rewrite
 * replies.json, which the server loads again for each request that needs it. Information comes
 * back on the child's standard output, first the port number and then one JSON line per request,
 * which nextRequest() takes in order. A reply therefore has to be set before the client sends the
 * request it is meant for.
 */
#include "support/HttpPeer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "base/Base64.h"
#include "base/FdIO.h"
#include "base/Paths.h"
#include "support/BlackBox.h"

namespace testing_support {

namespace {
// Each request is printed and flushed before it is answered, so nextRequest() can return it while
// a "slow" reply is still pending. Each connection has its own thread, so that sleep doesn't hold
// up other clients. For scripted modes the more specific key wins: a POST to /mcp whose body names
// the method "tools/list" tries "mcp tools/list", then "mcp", then gives 404. HTTP/1.0 closes the
// connection after each answer, which is what marks the end of the "huge" body. Port 0 makes the
// system choose a free port.
const char* kPeerScript = R"(
import base64, http.server, json, os, socketserver, ssl, sys, time
folder, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
OK = {
  'audio/transcriptions': {'text': ' hello from the peer '},
  'chat/completions': {'choices': [{'message': {'role': 'assistant', 'content': 'edited text'}}]},
  'listen': {'results': {'channels': [{'alternatives': [{'transcript': 'deep words'}]}]}},
}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def do_POST(self): self.handle_any()
    def do_GET(self): self.handle_any()
    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        record = {'method': self.command, 'path': self.path,
                  'headers': {k.lower(): v for k, v in self.headers.items()},
                  'body': base64.b64encode(body).decode()}
        sys.stdout.write(json.dumps(record) + '\n')
        sys.stdout.flush()
        mode = self.path.split('?')[0].strip('/').split('/')[0]
        if mode == 'ok':
            path = self.path.split('?')[0]
            for end, answer in OK.items():
                if path.endswith(end):
                    return self.send(200, 'application/json', json.dumps(answer).encode(), {})
            return self.send(404, 'text/plain', b'', {})
        if mode == 'slow':
            self.send_response(200)
            self.send_header('Content-Type', 'application/json')
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'{"text":')
            self.wfile.flush()
            time.sleep(30)
            return
        if mode == 'huge':
            self.send_response(200)
            self.send_header('Content-Type', 'application/json')
            self.end_headers()
            try:
                chunk = b' ' * 65536
                for _ in range(64): self.wfile.write(chunk)
                self.wfile.write(b'1')
            except OSError:
                pass
            return
        try:
            replies = json.load(open(folder + '/replies.json'))
        except OSError:
            replies = {}
        try:
            method = json.loads(body).get('method')
        except (ValueError, AttributeError):
            method = None
        r = replies.get('%s %s' % (mode, method)) or replies.get(mode)
        if r is None:
            return self.send(404, 'text/plain', b'', {})
        body = open(r['file'], 'rb').read() if 'file' in r else r['body'].encode()
        self.send(r['status'], r['type'], body, r['headers'])
    def send(self, status, kind, body, headers):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for k, v in headers.items(): self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(('127.0.0.1', 0), Handler)
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
}  // namespace

// Failure doesn't throw: child_ or base_ stays empty and started() returns false.
HttpPeer::HttpPeer(bool tls) {
    folder_ = base::makePrivateTempDirectory("brisklet-http-peer").string();
    std::string key;
    if (tls) {
        cert_ = folder_ + "/cert.pem";
        key = folder_ + "/key.pem";
        // The certificate is self-signed, so the same file serves as the CA file for clients. The
        // address is in subjectAltName because clients match an IP address there, and -nodes
        // leaves the key unencrypted so that the server can load it without a passphrase.
        auto made = base::runChild({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                                    cert_});
        if (made.exit.code != 0) return;
    }
    base::ChildOptions options;
    options.pipeStdin = false;
    // Without TLS cert_ and key are empty strings, which the script takes as plain HTTP.
    child_ = base::ChildProcess::start({"python3", "-c", kPeerScript, folder_, cert_, key}, options);
    if (!child_) return;
    if (auto port = firstOutputLine(*child_, std::chrono::seconds(20)))
        base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + *port;
}

HttpPeer::~HttpPeer() {
    // Ends the server before its folder is deleted; left to member destruction, it would outlive
    // the folder.
    child_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void HttpPeer::reply(const std::string& mode, int status, const std::string& contentType, const std::string& body,
                     std::map<std::string, std::string> headers) {
    // A second call for the same mode replaces the first. dump() throws on text that isn't valid
    // UTF-8, so binary bodies go through replyWithFile().
    replies_[mode] = nlohmann::json{{"status", status}, {"type", contentType}, {"body", body}, {"headers", headers}}.dump();
    writeReplies();
}

void HttpPeer::replyWithFile(const std::string& mode, const std::string& contentType, const std::string& file) {
    // Only the path is stored, so the file must still exist when the request arrives. The empty
    // headers object is required because the script reads that key from each reply.
    replies_[mode] =
        nlohmann::json{{"status", 200}, {"type", contentType}, {"file", file}, {"headers", nlohmann::json::object()}}
            .dump();
    writeReplies();
}

void HttpPeer::writeReplies() {
    std::string all = "{";
    for (const auto& [name, json] : replies_) {
        if (all.size() > 1) all += ",";
        // The stored values are already JSON text and are joined as they are; only the mode name
        // still needs quoting and escaping.
        all += nlohmann::json(name).dump() + ":" + json;
    }
    all += "}";
    std::string temporary = folder_ + "/replies.json.new";
    std::ofstream(temporary, std::ios::binary) << all;
    // The stream above has closed by now, and a rename within one folder replaces the file in one
    // step. A request handled meanwhile reads either the old set or the new one, never half a
    // file.
    std::filesystem::rename(temporary, folder_ + "/replies.json");
}

std::optional<PeerRequest> HttpPeer::nextRequest(std::chrono::milliseconds timeout) {
    if (!child_) return std::nullopt;
    // One deadline covers the whole line, not each byte. Reading a byte at a time stops exactly at
    // the line break, so the next record stays in the pipe and no buffer is needed between calls.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char c;
    bool late = false;
    while (base::readExactlyBefore(child_->stdoutFd(), &c, 1, deadline, &late) && c != '\n') line += c;
    // The empty check comes first because c has no value when nothing was read. A line cut short
    // by the deadline or the end of the stream is not returned.
    if (line.empty() || c != '\n') return std::nullopt;
    // With exceptions turned off, a parse error gives a discarded value, which the object check
    // below rejects.
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    PeerRequest request;
    request.method = json.value("method", "");
    request.path = json.value("path", "");
    for (auto& [k, v] : json["headers"].items()) request.headers[k] = v.get<std::string>();
    // The script sends the body as base64 because JSON strings can't carry arbitrary bytes. If
    // decoding fails, the body stays empty and the rest of the request is still returned.
    auto bytes = base::decodeBase64(json.value("body", ""));
    if (bytes) request.body.assign(bytes->begin(), bytes->end());
    return request;
}

}  // namespace testing_support
