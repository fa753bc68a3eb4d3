# AI charts: the chart description with its validation and render family, the chart engine (a
# pure model and its painted views), chart export, and the CSV table preview. Chart times in
# tooltips use the device charts' time text of `monitoring`.
veltro_area(charts
  USES monitoring
  SOURCES
    models/charts/ai_chart_spec.h models/charts/ai_chart_spec.cpp
    models/charts/chart_model.h models/charts/chart_model.cpp
    models/charts/csv_table_data.h models/charts/csv_table_data.cpp
    services/charts/chart_export_service.h services/charts/chart_export_service.cpp
    widgets/charts/chart_plot_view.h widgets/charts/chart_plot_view.cpp
    widgets/charts/device_line_chart.h widgets/charts/device_line_chart.cpp
    widgets/charts/chart_card_elements.h widgets/charts/chart_card_elements.cpp
    widgets/charts/ai_chart_card.h widgets/charts/ai_chart_card.cpp
    widgets/charts/csv_table_preview.h widgets/charts/csv_table_preview.cpp)
