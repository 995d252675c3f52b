// The reference loop of the download benchmark: one connection, one GET, then read 2048
// bytes at a time and write them to the output file, nothing else. Over TLS with
// --ca-file. Built by fetch_bench.py; not part of the product.
//   plain_loop [--ca-file FILE] PORT PATH OUTPUT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string ca_file;
  int i = 1;
  if (argc > 2 && std::strcmp(argv[1], "--ca-file") == 0) {
    ca_file = argv[2];
    i = 3;
  }
  if (argc - i != 3) {
    std::fprintf(stderr, "usage: plain_loop [--ca-file FILE] PORT PATH OUTPUT\n");
    return 2;
  }
  const int port = std::atoi(argv[i]);
  const std::string path = argv[i + 1];
  const int out = ::open(argv[i + 2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (out < 0 || fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("plain_loop");
    return 1;
  }
  SSL* ssl = nullptr;
  if (!ca_file.empty()) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "127.0.0.1");
    if (SSL_connect(ssl) != 1) {
      ERR_print_errors_fp(stderr);
      return 1;
    }
  }
  auto rd = [&](char* buf, int n) -> long {
    return ssl ? SSL_read(ssl, buf, n) : ::read(fd, buf, static_cast<size_t>(n));
  };
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if ((ssl ? SSL_write(ssl, request.data(), static_cast<int>(request.size()))
           : ::write(fd, request.data(), request.size())) <= 0) {
    return 1;
  }
  // The header, then whatever body bytes came with it.
  std::string head;
  char buf[2048];
  for (;;) {
    const long n = rd(buf, sizeof buf);
    if (n <= 0) {
      return 1;
    }
    head.append(buf, static_cast<size_t>(n));
    const auto end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string body = head.substr(end + 4);
      if (!body.empty() && ::write(out, body.data(), body.size()) < 0) {
        return 1;
      }
      break;
    }
  }
  for (;;) {
    const long n = rd(buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    if (::write(out, buf, static_cast<size_t>(n)) != n) {
      return 1;
    }
  }
  ::close(out);
  return 0;
}
