# Record model and record documents: the record vocabulary and its form functions, daily business
# objects and picker labels, record document rows and HTML, generated operating-record documents,
# the record kinds, business time of records and the print layout. Also the business-row helpers
# that the record documents and the business views share (models/records/enterprise_business_rows).
veltro_area(records
  USES work
  SOURCES
    models/records/enterprise_business_rows.h models/records/enterprise_business_rows.cpp
    models/records/enterprise_daily_objects.h models/records/enterprise_daily_objects.cpp
    models/records/enterprise_form_values.h models/records/enterprise_form_values.cpp)
