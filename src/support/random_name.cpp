/*
 * Builds a string by drawing each character independently and uniformly from a 62-character
 * alphabet.
 */
#include "support/random_name.h"

#include <random>
#include <string_view>

namespace tessary {

std::string random_alphanumeric(std::size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so concurrent callers share no state and need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text(length, ' ');
  for (char& c : text) c = kAlphabet[pick(generator)];
  return text;
}

}  // namespace tessary
