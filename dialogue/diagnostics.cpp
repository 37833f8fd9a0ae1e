#include "dialogue/diagnostics.h"

#include <ostream>
#include <string>

namespace tinkery::dialogue {

void Diagnostics::cannot(std::string_view action, std::string_view subject,
                         std::string_view reason) {
  anyFailure_ = true;
  std::string text = "cannot ";
  text.append(action).append(" ").append(subject).append(": ").append(reason);
  tell(text);
}

void Diagnostics::failure(std::string_view text) {
  anyFailure_ = true;
  tell(text);
}

void Diagnostics::warning(std::string_view text) { tell("warning: " + std::string(text)); }

void Diagnostics::tell(std::string_view text) {
  stream_ << "tinkery: " << text << '\n' << std::flush;
}

}  // namespace tinkery::dialogue
