// OpenSSH's client as the SSH tests run it: the test's host key alone is
// trusted, nothing of the user's (keys, agent, shared connections) is used,
// and every byte typed goes to the guest.
#pragma once

#include <string>

inline std::string ssh_client_config(const std::string& alias, const std::string& host, int port,
                                     const std::string& user, const std::string& known_hosts) {
    return "Host " + alias + "\n"
           "  HostName " + host + "\n"
           "  Port " + std::to_string(port) + "\n"
           "  User " + user + "\n"
           "  UserKnownHostsFile " + known_hosts + "\n"
           "  GlobalKnownHostsFile /dev/null\n"
           "  StrictHostKeyChecking yes\n"
           "  BatchMode yes\n"
           "  PubkeyAuthentication no\n"
           "  IdentityAgent none\n"
           "  ControlMaster no\n"
           "  ControlPath none\n"
           "  UpdateHostKeys no\n"
           // No ~. of the client's own.
           "  EscapeChar none\n"
           "  LogLevel ERROR\n";
}
