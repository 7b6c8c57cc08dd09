#pragma once

#include <cstdint>
#include <string>

#include "agent/libZel/security_context.h"
#include "agent/libZelCore/settings.h"
#include "libZelCore.h"

/// Empty when `address` is a URL of an agent: http or https, a host, perhaps a port; no
/// credentials, path, query or fragment. Else what is wrong with it.
std::string CheckAgentAddress(const std::string& address);

/// The address as a log may show it: "http://NAME:PASSWORD@host:port" becomes "http://host:port".
/// One that is no URL loses everything up to its last "@".
std::string WithoutCredentials(const std::string& address);

namespace http_exchange {
struct AgentAddress;
struct AgentLogin;
}  // namespace http_exchange

/// How a remote invocation ended.
struct RemoteResult {
  /// The action's own code, or a `kInvoke...` code.
  uint32_t code = 0;
  /// Empty when the action ran; else a sentence for the log.
  std::string error;
};

/// Runs actions on other agents over the HTTP protocol of docs/protocol.md, as agent "agent/NAME".
/// Name and password are those of the address, "http://NAME:PASSWORD@host:port"; where it has none,
/// this agent's own ones, the password being what follows from the fleet secret. Where the settings
/// ask for proofs of requests ([security] pac), a proof under this agent's name goes out instead.
/// Where they ask for TLS ([security] ssl), http addresses are spoken to over https, and this
/// agent's certificate is shown. Servers are verified against the fleet's certificate authority
/// alone. A password goes over plain HTTP to loopback only, unless the settings allow more, for
/// whoever reads it on the way is this agent from then on.
///
/// An invocation may take as long as the action does, a day by default; that the other agent's
/// machine is gone shows within a minute, for the system then misses answers to its keep-alives.
///
/// Threads: any number may invoke at once.
class RemoteInvoker {
 public:
  explicit RemoteInvoker(const Settings& settings);

  /// `timeoutMs` is for the whole invocation, ~0U for the configured time. `parameters` becomes the
  /// results when the action ran, whatever its code, and stays as it is otherwise. Never throws
  /// (but for lack of memory).
  RemoteResult Invoke(const std::string& address, const std::string& action,
                      ZelContainer* parameters, uint32_t timeoutMs) const;

 private:
  RemoteResult Send(const http_exchange::AgentAddress& address,
                    const http_exchange::AgentLogin& login, const std::string& action,
                    ZelContainer* parameters, uint32_t timeoutMs) const;

  const PacContext own_;
  SslContext tls_;
  const bool usesTls_;
  const bool usesProofs_;
  const uint32_t timeoutMs_;
  const uint32_t connectTimeoutMs_;
  const bool allowPlain_;
};
