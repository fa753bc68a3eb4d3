# AI charts: the chart description with its validation and render family, the chart engine (a
# pure model and its painted views), chart export, and the CSV table preview. Chart times in
# tooltips use the device charts' time text of `monitoring`.
veltro_area(charts
  USES monitoring
  SOURCES
    models/ai_chart_spec.h models/ai_chart_spec.cpp
    models/chart_model.h models/chart_model.cpp
    models/csv_table_data.h models/csv_table_data.cpp
    chart_export_service.h chart_export_service.cpp
    widgets/chart_plot_view.h widgets/chart_plot_view.cpp
    widgets/device_line_chart.h widgets/device_line_chart.cpp
    widgets/chart_card_elements.h widgets/chart_card_elements.cpp
    widgets/ai_chart_card.h widgets/ai_chart_card.cpp
    widgets/csv_table_preview.h widgets/csv_table_preview.cpp)
