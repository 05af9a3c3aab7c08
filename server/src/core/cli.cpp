/*
 * Turns the command-line arguments into one decision and acts on it: version or usage goes to
 * standard output with status 0, an unknown argument is reported on standard error with status 2,
 * and otherwise the server runs. `decide` only classifies, and `main` dispatches on the resulting
 * variant. Standard error is finished before every return that uses it, so pending lines reach the
 * reader.
 */
#include "core/cli.h"

#include <iostream>

#include "core/log_output.h"
#include "core/server.h"
#include "core/versions.h"

namespace tovix_lsp::cli {

const std::string_view USAGE =
    "usage: tovix-lsp [--stdio]\n"
    "\n"
    "Speaks the Language Server Protocol on stdin and stdout. It owns .tovix files,\n"
    "answers everything about the markup itself, and forwards Luau questions to a\n"
    "stock luau-lsp with positions translated in both directions.\n"
    "\n"
    "  --version   print this server's version and the compiler it was built against\n"
    "  --help      show this message\n"
    "\n"
    "Settings come from the editor, not from flags: tovix.server.path,\n"
    "tovix.luauLsp.path and tovix.trace.server, plus the luau-lsp.* settings the\n"
    "user already has, which are passed through to the child.";

// Arguments are judged in order and the first one that is not --stdio decides. So "--help --bogus"
// prints help, while "--bogus --help" is rejected. No arguments, or only --stdio, runs the server.
Decision decide(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--stdio") continue;
    if (arg == "-V" || arg == "--version") return PrintVersion{};
    if (arg == "-h" || arg == "--help") return PrintHelp{};
    return Reject{arg};
  }
  return RunServer{};
}

int main(const std::vector<std::string>& args) {
  Decision decision = decide(args);
  if (std::holds_alternative<PrintVersion>(decision)) {
    std::cout << "tovix-lsp " << versions::version_pair() << '\n' << std::flush;
    return 0;
  }
  if (std::holds_alternative<PrintHelp>(decision)) {
    std::cout << USAGE << '\n' << std::flush;
    return 0;
  }
  log_output::LogOutput& err = log_output::standard_error();
  if (auto* reject = std::get_if<Reject>(&decision)) {
    err.line("tovix-lsp: unknown argument " + reject->argument + "\n\n" + std::string(USAGE));
    // Without this, the rejection line could still be waiting when the process exits.
    err.finish();
    return 2;
  }
  auto ran = server::run();
  // The editor takes status 0 for an orderly end; this one was not.
  if (!ran) err.line("tovix-lsp: cannot read the editor's input: " + ran.error().message);
  // What the trace left waiting goes to a reader still reading.
  err.finish();
  return ran ? 0 : 1;
}

}  // namespace tovix_lsp::cli
