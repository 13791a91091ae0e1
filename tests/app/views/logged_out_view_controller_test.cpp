/*
 * Checks the sign-in form's static input checks: validate_email, validate_password and
 * validate_name return no error for acceptable text and a specific InputError otherwise. The email
 * test runs a table through validate_email and expects an error exactly for rows marked invalid,
 * always EmailInvalid. Other tests cover very long input and minimum lengths counted in
 * characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/views/popover_views/logged_out_view_controller.h"

namespace quorbly {
namespace {

using InputError = LoggedOutViewController::InputError;

// One table row: the text to check and whether validate_email must accept it.
struct EmailCase {
  const char* text;
  bool valid;
};

TEST(SignInInputChecks, EmailMustBeOneAddressAsAWhole) {
  // Together the "c", nine-letter and ten-letter rows bound the top-level label to two through
  // nine letters.
  const EmailCase cases[] = {
      {"ann@example.com", true},
      {"a@bc.de", true},
      {"ann.lee_1-x@mail-1.example_2.museumabc", true},
      {"ANN@EXAMPLE.COM", true},
      {"ann@example.abcdefghi", true},    // 9 letters
      {"ann@example.abcdefghij", false},  // 10 letters
      {"ann@example.c", false},
      {"ann@example.c0", false},
      {"ann+tag@example.com", false},
      {"ann@e.com", false},  // a domain name of one character
      {"ann@mail.e.com", false},
      {"ann@examplecom", false},
      {"ann@example..com", false},
      {"ann@-example.com", false},
      {"ann@example-.com", false},
      {"ann@.example.com", false},
      {"ann@example.com.", false},
      {".ann@example.com", false},
      {"ann.@example.com", false},
      {"ann@@example.com", false},
      {"ann@b@example.com", false},
      {"@example.com", false},
      {"ann", false},
      {"", false},
      {" ann@example.com", false},
      {"ann@example.com ", false},
      // Every line of the text counts, not just one of them.
      {"a@bc.co\njunk", false},
      {"junk\na@bc.co", false},
      {"a@bc.co\n", false},
      {"ann@exämple.com", false},
  };
  for (const EmailCase& c : cases) {
    auto error = LoggedOutViewController::validate_email(c.text);
    // Accepted means no error, and the text goes into the failure message so a failing row names
    // itself.
    EXPECT_EQ(!error.has_value(), c.valid) << c.text;
    if (error) {
      EXPECT_EQ(*error, InputError::EmailInvalid) << c.text;
    }
  }
}

// Two hundred thousand letters, ending in a bad character or a valid domain; the test's name asks
// that both checks finish quickly on such a run.
TEST(SignInInputChecks, EmailCheckStaysQuickOnLongText) {
  std::string text(200000, 'a');
  EXPECT_EQ(LoggedOutViewController::validate_email(text + "!"), InputError::EmailInvalid);
  EXPECT_EQ(LoggedOutViewController::validate_email(text + "@example.com"), std::nullopt);
}

TEST(SignInInputChecks, PasswordAndNameLengths) {
  // The password minimum is five: four characters fail, five pass.
  EXPECT_EQ(LoggedOutViewController::validate_password("1234"), InputError::PasswordInvalid);
  EXPECT_EQ(LoggedOutViewController::validate_password(""), InputError::PasswordInvalid);
  EXPECT_EQ(LoggedOutViewController::validate_password("12345"), std::nullopt);
  // Characters, not bytes.
  EXPECT_EQ(LoggedOutViewController::validate_password("äöüßé"), std::nullopt);
  EXPECT_EQ(LoggedOutViewController::validate_password("äöüß"), InputError::PasswordInvalid);
  // Names need two characters; "Ä" is two bytes yet one character and still fails.
  EXPECT_EQ(LoggedOutViewController::validate_name("A"), InputError::NameInvalid);
  EXPECT_EQ(LoggedOutViewController::validate_name("Ä"), InputError::NameInvalid);
  EXPECT_EQ(LoggedOutViewController::validate_name("Al"), std::nullopt);
}

}  // namespace
}  // namespace quorbly
