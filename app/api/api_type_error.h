#pragma once
// The envelope's data did not have the shape an endpoint returns (for example a list where an object
// is expected). Not an ApiException: the answer was read, but it is not what the call promises.

#include <stdexcept>
#include <string>

namespace veltro::api {

class ApiTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltro::api
