/*
 * Splits a floating-point value into sign, shortest digits and decimal point position, then lays
 * these out as text. The JSON and message forms share that split but differ in their use of an
 * exponent, and only the message form accepts NaN and infinities. The float conversion stands
 * apart, going through text and back to a double.
 */
#include "support/json_number.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tessary::json {
namespace {

// value = 0.DIGITS x 10^point
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

Decimal shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr);
  Decimal out;
  std::size_t i = 0;
  if (text[i] == '-') {
    out.negative = true;
    ++i;
  }
  const std::size_t e = text.find('e');
  for (; i < e; ++i) {
    if (text[i] != '.') out.digits += text[i];
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // Scientific form keeps one digit before the point, hence the extra one: 1.5e-07 gives digits 15
  // and point -6.
  out.point = exponent + 1;
  return out;
}

}  // namespace

std::string float_json_text(double value) {
  const Decimal d = shortest(value);
  const int length = static_cast<int>(d.digits.size());
  const int kk = d.point;
  std::string out = d.negative ? "-" : "";
  // 100.0 has digits 1 and point 3, so two zeros follow; 1e16 has point 17 and takes the exponent
  // form.
  if (length <= kk && kk <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.00001 has point -4, so four zeros precede its digit; 0.000001 takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (length > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string float_message_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const Decimal d = shortest(value);
  const int length = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  }
  return out;
}

double float_as_written(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double out = value;
  std::from_chars(buffer, written.ptr, out);
  return out;
}

}  // namespace tessary::json
