#pragma once

#include <string>

// Number texts of the JSON record layer, all from the shortest decimal digits
// that read back as the same value.
namespace tessary::json {

// As written into JSON: 0.1, 1.0, 100.0, 1e21, 1.5e-7, -0.0. Not for NaN or infinities.
std::string float_json_text(double value);

// As named in messages: digits in full without an exponent and at least one
// decimal, e.g. 1.5, 1.0, 1000000000000000000000.0, 0.0000001.
std::string float_message_text(double value);

// The double nearest to the shortest decimal text of `value`, so that the
// float is written as 0.1 and not as 0.10000000149011612.
double float_as_written(float value);

}  // namespace tessary::json
