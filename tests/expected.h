// The tool's fixed texts as the tests expect them, built once for all suites.
#pragma once

#include <string>

namespace expected {

inline const std::string PROMPTS =
    "Enter ymin and ymax in degrees: Enter xmin and xmax in degrees: Does file have a header record 1=yes: ";

inline std::string locus(int statement) {
  return "At line " + std::to_string(statement) + " of file quelmorn.v2\n";
}

/// A run-time error report: the locus line and the error line.
inline std::string report(int statement, const std::string& message) {
  return locus(statement) + "Orvane runtime error: " + message + "\n";
}

/// The closing message for a name of at most 72 characters.
inline std::string closing(const std::string& name) {
  return " Output file is " + name + std::string(72 - name.size(), ' ') + "\r\n";
}

/// The header line of the text grid file for infile.
inline std::string header_line(const std::string& infile) {
  std::string field = infile.substr(0, 24);
  field.resize(24, ' ');
  return "#quelmorn.v2 converts " + field + " to ascii\r\n";
}

}  // namespace expected
