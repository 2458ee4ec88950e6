/*
 * Keeps one fixed table of area names and answers membership by scanning it. AriaList builds the
 * table on its first call and hands out the same object from then on. IsAria reads it through
 * AriaList, so the check has no second copy to keep in step.
 */
#include "aria/AriaList.h"

#include <algorithm>

const std::vector<std::string>& AriaList() {
  // Built once, on the first call; threads that arrive meanwhile wait until it is complete.
  // "Secret" stands first and "NZ" follows "Norway", so the entries are not in byte order and a
  // binary search would miss some.
  static const std::vector<std::string> list = {
      // clang-format off
      "Secret", "Afghanistan", "Albania", "Algeria", "Andorra", "Angola", "Antigua and Barbuda", "Argentina",
      "Armenia", "Australia", "Austria", "Azerbaijan", "Bahamas", "Bahrain", "Bangladesh", "Barbados",
      "Belarus", "Belgium", "Belize", "Benin", "Bhutan", "Bolivia", "Bosnia and Herzegovina", "Botswana",
      "Brazil", "Brunei", "Bulgaria", "Burkina Faso", "Burundi", "Cambodia", "Cameroon", "Canada",
      "Cape Verde", "Central African Republic", "Chad", "Chile", "China", "Colombia", "Comoros", "Congo",
      "Costa Rica", "Croatia", "Cuba", "Cyprus", "Czech Republic", "Democratic Republic of Congo", "Denmark",
      "Djibouti", "Dominica", "Dominican Republic", "Ecuador", "Egypt", "El Salvador", "Equatorial Guinea",
      "Eritrea", "Estonia", "Ethiopia", "Fiji", "Finland", "France", "Gabon", "Gambia", "Georgia", "Germany",
      "Ghana", "Greece", "Greneda", "Guatemala", "Guinea", "Guinea Bissau", "Guyana", "Haiti", "Honduras",
      "Hungary", "Iceland", "India", "Indonesia", "Iran", "Iraq", "Ireland", "Israel", "Italy", "Ivory Coast",
      "Jamaica", "Japan", "Jordan", "Kazakhstan", "Kenya", "Kiribati", "Korea", "Kuwait", "Kyrgyz", "Laos",
      "Latvia", "Lebanon", "Lesotho", "Liberia", "Libya", "Liechtenstein", "Lithuania", "Luxembourg",
      "Macedonia", "Madagascar", "Malawi", "Malaysia", "Maldives", "Mali", "Malta", "Marshall Islands",
      "Mauritania", "Mauritius", "Mexico", "Micronesia", "Moldova", "Monaco", "Mongolia", "Montenegro",
      "Morocco", "Mozambique", "Myanmar", "Namibia", "Nauru", "Nepal", "Netherland", "Nicaragua", "Niger",
      "Nigeria", "Norway", "NZ", "Oman", "Pakistan", "Palau", "Panama", "Papua New Guinea", "Paraguay", "Peru",
      "Philippines", "Poland", "Portugal", "Qatar", "Romania", "Russia", "Rwanda", "Saint kitts and Nevis",
      "Saint Lucia", "Saint Vincent and the Grenadines", "Samoa", "San Marino", "Sao Tome and Principe",
      "Saudi Arabia", "Senegal", "Serbia", "Seychelles", "Sierra Leone", "Singapore", "Slovakia", "Slovenia",
      "Solomon Islands", "Somalia", "South Africa", "South Sudan", "Spain", "Sri Lanka", "Sudan", "Suriname",
      "Swaziland", "Sweden", "Swiss", "Syria", "Taiwan", "Tajikistan", "Tanzania", "Thailand", "Timor", "Togo",
      "Tonga", "Trinidad and Tobago", "Tunisia", "Turkey", "Turkmenistan", "Tuvalu", "UAE", "Uganda", "UK",
      "Ukraine", "Uruguay", "USA", "Uzbekistan", "Vanuatu", "Vatican City State", "Venezuela", "Viet Nam",
      "Yemen", "Zambia", "Zimbabwe",
      // clang-format on
  };
  // The reference stays good until static objects are destroyed at exit, so callers need not copy
  // the list.
  return list;
}

// The whole text must equal an entry: "USA" gives true, while "usa", "USA " and an empty text give
// false. Respelling an entry therefore also changes which text is accepted.
bool IsAria(std::string_view text) {
  const auto& list = AriaList();
  // Compares each std::string with the view directly, so no temporary string is made.
  return std::find(list.begin(), list.end(), text) != list.end();
}
