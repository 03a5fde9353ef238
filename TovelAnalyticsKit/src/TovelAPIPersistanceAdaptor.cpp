#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>

TovelAPIPersistanceAdaptor::~TovelAPIPersistanceAdaptor() = default;

TovelAPISQLAdaptor::~TovelAPISQLAdaptor() = default;
